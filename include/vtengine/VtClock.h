// The rule engine's sense of time. Fact lifetimes are measured on a clock the
// host can replace: the wall clock by default, a manual clock for tests and
// for replays of recorded alarms.
#pragma once

#include <atomic>
#include <cstdint>

namespace vt {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual std::int64_t nowMillis() const = 0;
};

class WallClock : public Clock {
 public:
  std::int64_t nowMillis() const override;
};

// A clock that moves only when told to. Safe to read from several threads.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t startMillis = 0) : now_(startMillis) {}
  std::int64_t nowMillis() const override { return now_.load(std::memory_order_acquire); }
  void setMillis(std::int64_t millis) { now_.store(millis, std::memory_order_release); }
  void advanceSeconds(std::int64_t seconds) { now_.fetch_add(seconds * 1000, std::memory_order_acq_rel); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace vt
