// The FM server's one clock: every "now" of the product (fact construction,
// settlement, arrival stamps) and of each rule-engine instance comes from it.
// Wall-clock time by default; a manual clock for tests and replays, so that an
// hour of recorded alarms replays in a second and behaves exactly as an hour.
#pragma once

#include <atomic>
#include <cstdint>

namespace Korvufm {

class HostClock {
 public:
  static HostClock& instance();

  // Milliseconds and seconds since 1970-01-01 UTC.
  std::int64_t nowMillis() const;
  std::int64_t nowSeconds() const { return nowMillis() / 1000; }

  // Switches to the manual clock, starting at `millis`; it moves only when told.
  void useManual(std::int64_t millis);
  void useWallClock();
  bool isManual() const { return manual_.load(std::memory_order_acquire); }
  void setMillis(std::int64_t millis) { millis_.store(millis, std::memory_order_release); }
  void advanceSeconds(std::int64_t seconds) { millis_.fetch_add(seconds * 1000, std::memory_order_acq_rel); }

 private:
  HostClock() = default;
  std::atomic<bool> manual_{false};
  std::atomic<std::int64_t> millis_{0};
};

}  // namespace Korvufm
