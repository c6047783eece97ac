// The clock of a live FM server: it moves the host clock (HostClock, which
// the library reads every "now" from) along the wall clock, at its pace or
// sped up from an origin. It can also hold the host clock manual first, for
// a stretch replayed on the virtual clock, and then go live from a given
// reading; the host clock's reading never goes backwards across the switch.
//
// Threads: one owner calls startManual, advanceTo, startLive and stop (never
// two at once). Once live, nowMillis, wallTimeOf and wallSpan may be called
// from any thread started after startLive returned; the clock's own thread
// moves the host clock every millisecond of wall time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace fmlive {

class ServerClock {
 public:
  using WallClock = std::chrono::steady_clock;

  // Neither manual nor live: the host clock is left as it is.
  ServerClock() = default;
  ~ServerClock();  // stops

  // The host clock manual at `millis`; it moves only through advanceTo.
  // Stops the live thread first if running.
  void startManual(std::int64_t millis);
  // Moves the manual host clock to `millis`; an earlier reading is ignored.
  void advanceTo(std::int64_t millis);

  // Live: the host clock reads `fromMillis` now and runs on `speed` times as
  // fast as the wall clock. When the host clock already reads later (after a
  // manual stretch), it goes on from that reading instead.
  void startLive(std::int64_t fromMillis, double speed);
  // Live at the wall clock's pace from the wall clock's reading (or from the
  // host clock's, if that is later).
  void startOnWallClock();
  // Ends the live thread; the host clock stays manual at its last reading.
  void stop();
  bool isLive() const { return thread_.joinable(); }

  // The server's clock now: the live reading, or the host clock's.
  std::int64_t nowMillis() const;
  // Live only: the wall time at which the server's clock reads `millis`.
  WallClock::time_point wallTimeOf(std::int64_t millis) const;
  // Live only: a span of the server's clock in wall time.
  std::chrono::milliseconds wallSpan(std::int64_t clockMillis) const;

  ServerClock(const ServerClock&) = delete;
  ServerClock& operator=(const ServerClock&) = delete;

 private:
  std::int64_t liveMillis() const;

  std::int64_t originMillis_ = 0;
  double speed_ = 1;
  WallClock::time_point wallStart_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace fmlive
