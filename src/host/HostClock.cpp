// The host clock.
#include "host/HostClock.h"

#include <chrono>

namespace Korvufm {

// Supplies milliseconds since the epoch from the system clock, or a fixed value once one is set.
HostClock& HostClock::instance() {
  static HostClock clock;
  return clock;
}

std::int64_t HostClock::nowMillis() const {
  if (manual_.load(std::memory_order_acquire)) return millis_.load(std::memory_order_acquire);
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void HostClock::useManual(std::int64_t millis) {
  // The value goes in before the flag, so a reader that sees manual_ set also sees this millis_.
  millis_.store(millis, std::memory_order_release);
  manual_.store(true, std::memory_order_release);
}

void HostClock::useWallClock() { manual_.store(false, std::memory_order_release); }

}  // namespace Korvufm
