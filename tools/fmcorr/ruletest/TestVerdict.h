// Each expectation of a rule test checked against what a replay made of the
// alarms.
#pragma once

#include <string>
#include <vector>

#include "common/ReplayResults.h"
#include "ruletest/TestFile.h"

namespace fmcorr {

struct CaseFailure {
  int line = 0;
  long csn = 0;
  std::string key;
  std::string expected;
  std::string got;
};

// The expectations of `testCase` that the results do not meet, in the order written.
std::vector<CaseFailure> checkCase(const TestCase& testCase, const TestInput& input,
                                   const ReplayResults& results);

}  // namespace fmcorr
