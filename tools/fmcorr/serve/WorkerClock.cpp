// The server's clock of a partition worker.
#include "serve/WorkerClock.h"

#include <algorithm>
#include <chrono>

#include "host/HostClock.h"

namespace fmcorr {

using Korvufm::HostClock;

std::int64_t wallNanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

WorkerClock::WorkerClock(double speed, std::int64_t firstAtMillis, std::int64_t firstStampNanos)
    : speed_(speed), firstAtMillis_(firstAtMillis), firstStampNanos_(firstStampNanos) {}

WorkerClock::~WorkerClock() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

std::int64_t WorkerClock::arrivalMillis(std::int64_t stampNanos) const {
  if (speed_ == 1) return stampNanos / 1000000;
  const double wallMillis = static_cast<double>(stampNanos - firstStampNanos_) / 1e6;
  return firstAtMillis_ + static_cast<std::int64_t>(wallMillis * speed_);
}

std::int64_t WorkerClock::stampNanosOf(std::int64_t millis) const {
  if (speed_ == 1) return millis * 1000000;
  return firstStampNanos_ +
         static_cast<std::int64_t>(static_cast<double>(millis - firstAtMillis_) * 1e6 / speed_);
}

std::int64_t WorkerClock::wallNanosOf(std::int64_t clockMillis) const {
  return static_cast<std::int64_t>(static_cast<double>(clockMillis) * 1e6 / speed_);
}

void WorkerClock::startManual(std::int64_t millis) { HostClock::instance().useManual(millis); }

void WorkerClock::goLive() {
  HostClock& clock = HostClock::instance();
  const std::int64_t from = clock.nowMillis();
  if (!clock.isManual()) clock.useManual(from);
  clock.setMillis(std::max(from, arrivalMillis(wallNanosNow())));
  thread_ = std::thread([this, from] {
    HostClock& host = HostClock::instance();
    while (!stop_.load()) {
      host.setMillis(std::max(from, arrivalMillis(wallNanosNow())));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

}  // namespace fmcorr
