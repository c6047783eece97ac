// The benchmarks' random numbers: splitmix64, small, fast and fully defined
// (unlike std:: distributions), so that every run on every machine and
// library gets the same rules and alarms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// The splitmix64 finaliser: also a good mix of one number on its own.
inline std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return mix(state_ += 0x9e3779b97f4a7c15ULL); }
  // Uniform enough in [0, n) for n far below 2^64.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool chance(double p) { return unit() < p; }
  // [0, n), the low numbers far more often: 0 about n^-1/2 of the time.
  int skewed(int n) {
    const double u = unit();
    return static_cast<int>(n * u * u);
  }

 private:
  std::uint64_t state_;
};

}  // namespace bench
