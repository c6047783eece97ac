// The server's clock of a partition worker. At speed 1 it is the wall
// clock; at speed S it reads at0 + (wall - w0) * S, where at0 is the
// recorded arrival (`at`) of the alarm stream's first message and w0 that
// message's JetStream timestamp, so that every worker and every restart
// agree on what an alarm's timestamp means. While the log is rebuilt the
// host clock is moved by hand; live, a thread of the clock's own moves it
// every millisecond, never backwards. Made and driven by the worker's main
// thread; arrivalMillis() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace fmcorr {

class WorkerClock {
 public:
  // `firstAtMillis` and `firstStampNanos`: at0 and w0 (ignored at speed 1).
  WorkerClock(double speed, std::int64_t firstAtMillis, std::int64_t firstStampNanos);
  ~WorkerClock();
  WorkerClock(const WorkerClock&) = delete;
  WorkerClock& operator=(const WorkerClock&) = delete;

  // The clock's reading at the wall time `stampNanos` (ns since 1970, as
  // JetStream stamps messages): an alarm's arrival.
  std::int64_t arrivalMillis(std::int64_t stampNanos) const;
  // The wall time at which the clock reads `millis`.
  std::int64_t stampNanosOf(std::int64_t millis) const;
  // A span of the clock in wall nanoseconds.
  std::int64_t wallNanosOf(std::int64_t clockMillis) const;
  double speed() const { return speed_; }

  // The host clock on manual, at `millis`: the rebuild moves it itself.
  void startManual(std::int64_t millis);
  // From now on the host clock follows the wall clock through the mapping,
  // from its current reading on (never backwards).
  void goLive();

 private:
  const double speed_;
  const std::int64_t firstAtMillis_;
  const std::int64_t firstStampNanos_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The wall clock now, in nanoseconds since 1970.
std::int64_t wallNanosNow();

}  // namespace fmcorr
