// The server's clock of a partition worker.
#include "serve/WorkerClock.h"

#include <chrono>

namespace fmcorr {

std::int64_t wallNanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

WorkerClock::WorkerClock(double speed, std::int64_t firstAtMillis, std::int64_t firstStampNanos)
    : speed_(speed), firstAtMillis_(firstAtMillis), firstStampNanos_(firstStampNanos) {}

// At speed 10 a stamp 2 s after w0 reads at0 + 20000 ms. Speed 1 stays in integers, since
// nanoseconds since 1970 exceed what a double holds exactly.
std::int64_t WorkerClock::arrivalMillis(std::int64_t stampNanos) const {
  if (speed_ == 1) return stampNanos / 1000000;
  const double wallMillis = static_cast<double>(stampNanos - firstStampNanos_) / 1e6;
  return firstAtMillis_ + static_cast<std::int64_t>(wallMillis * speed_);
}

// The inverse for spans, without at0 and w0: 60000 ms at speed 10 last 6 s of wall time.
std::int64_t WorkerClock::wallNanosOf(std::int64_t clockMillis) const {
  return static_cast<std::int64_t>(static_cast<double>(clockMillis) * 1e6 / speed_);
}

void WorkerClock::goLive() { server_.startLive(arrivalMillis(wallNanosNow()), speed_); }

}  // namespace fmcorr
