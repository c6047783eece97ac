// How many cases a test's large random sweep draws. A plain build draws them
// all; a build under a sanitizer (FMC_SANITIZED_BUILD, set by FMC_SANITIZE)
// draws a tenth: it runs the same code ten to twenty times slower, and the
// faults of memory, threads and undefined behaviour it looks for show on the
// first thousands of cases as well as on a hundred thousand, while the
// plain build keeps the whole sweep for the faults of logic.
#pragma once

namespace fmc_test {

#ifdef FMC_SANITIZED_BUILD
constexpr unsigned kSweepDivisor = 10;
#else
constexpr unsigned kSweepDivisor = 1;
#endif

// `full` cases in a plain build, a tenth of them (at least one) under a sanitizer.
constexpr unsigned sweepSize(unsigned full) { return full / kSweepDivisor > 0 ? full / kSweepDivisor : 1; }

}  // namespace fmc_test
