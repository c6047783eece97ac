// A small seeded random source whose sequence is the same on every compiler
// and library, so that a seed always gives the same file.
#pragma once

#include <cmath>
#include <cstdint>

namespace fmcorr_gen {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  // SplitMix64: fast, and good enough for test data.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A whole number from lowest to highest, both included.
  long between(long lowest, long highest) {
    const auto span = static_cast<std::uint64_t>(highest - lowest) + 1;
    return lowest + static_cast<long>(next() % span);
  }

  // A number in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

  bool chance(double probability) { return unit() < probability; }

  // The wait until the next event of a stream with the given mean wait.
  double exponential(double mean) { return -mean * std::log(1.0 - unit()); }

 private:
  std::uint64_t state_;
};

}  // namespace fmcorr_gen
