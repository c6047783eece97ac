// The server's clock of a partition worker. At speed 1 it is the wall
// clock; at speed S it reads at0 + (wall - w0) * S, where at0 is the
// recorded arrival (`at`) of the alarm stream's first message and w0 that
// message's JetStream timestamp, so that every worker and every restart
// agree on what an alarm's timestamp means. The host clock is moved by the
// reference server's clock (fmlive::ServerClock): by hand while the log is
// rebuilt, then live from the rebuild's last reading, never backwards.
// Made and driven by the worker's main thread; the mapping may be read from
// any thread.
#pragma once

#include <cstdint>

#include "live/ServerClock.h"

namespace fmcorr {

class WorkerClock {
 public:
  // `firstAtMillis` and `firstStampNanos`: at0 and w0 (ignored at speed 1).
  WorkerClock(double speed, std::int64_t firstAtMillis, std::int64_t firstStampNanos);

  // The clock's reading at the wall time `stampNanos` (ns since 1970, as
  // JetStream stamps messages): an alarm's arrival.
  std::int64_t arrivalMillis(std::int64_t stampNanos) const;
  // A span of the clock in wall nanoseconds.
  std::int64_t wallNanosOf(std::int64_t clockMillis) const;
  double speed() const { return speed_; }

  // The host clock on manual, at `millis`, moved on by advanceTo.
  void startManual(std::int64_t millis) { server_.startManual(millis); }
  void advanceTo(std::int64_t millis) { server_.advanceTo(millis); }
  // From now on the host clock follows the mapping, from its current
  // reading on if that is later.
  void goLive();
  const fmlive::ServerClock& serverClock() const { return server_; }

 private:
  const double speed_;
  const std::int64_t firstAtMillis_;
  const std::int64_t firstStampNanos_;
  fmlive::ServerClock server_;
};

// The wall clock now, in nanoseconds since 1970.
std::int64_t wallNanosNow();

}  // namespace fmcorr
