// The server's clock.
#include "live/ServerClock.h"

#include <algorithm>

#include "host/HostClock.h"

using Korvufm::HostClock;

namespace fmlive {

// Drives the host clock, either by hand through advanceTo or from a thread that maps wall time to
// server time at a chosen speed. Both start methods stop a running thread first, so that one
// driver at most sets the host clock.
ServerClock::~ServerClock() { stop(); }

void ServerClock::startManual(std::int64_t millis) {
  stop();
  HostClock::instance().useManual(millis);
}

void ServerClock::advanceTo(std::int64_t millis) {
  HostClock& host = HostClock::instance();
  // An earlier or equal time is ignored, so this method never sets the clock back.
  if (millis > host.nowMillis()) host.setMillis(millis);
}

void ServerClock::startLive(std::int64_t fromMillis, double speed) {
  stop();
  wallStart_ = WallClock::now();
  HostClock& host = HostClock::instance();
  // Only a reading that the library has already seen counts: a host clock
  // left on the wall clock has no stretch of its own to continue.
  originMillis_ = host.isManual() ? std::max(fromMillis, host.nowMillis()) : fromMillis;
  speed_ = speed;
  host.useManual(originMillis_);
  // stop() leaves the flag true, which would end the new thread at once. The start, origin and
  // speed are set before the thread that reads them exists.
  stop_.store(false);
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      HostClock::instance().setMillis(liveMillis());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void ServerClock::startOnWallClock() {
  using namespace std::chrono;
  const HostClock& host = HostClock::instance();
  const std::int64_t wallMillis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  startLive(host.isManual() ? std::max(wallMillis, host.nowMillis()) : wallMillis, 1);
}

void ServerClock::stop() {
  // Without a running thread there is nothing to do, so repeated calls are fine. The host clock
  // stays manual at its last reading.
  if (!thread_.joinable()) return;
  stop_.store(true);
  thread_.join();
}

std::int64_t ServerClock::nowMillis() const {
  return isLive() ? liveMillis() : HostClock::instance().nowMillis();
}

std::int64_t ServerClock::liveMillis() const {
  const double wallMillis = std::chrono::duration<double, std::milli>(WallClock::now() - wallStart_).count();
  // At speed 60, two wall seconds after the start give the origin plus 120000 ms.
  return originMillis_ + static_cast<std::int64_t>(wallMillis * speed_);
}

// The inverse of liveMillis: 120000 ms past the origin at speed 60 is 2 s after wallStart_.
// Microseconds keep the fraction that high speeds need.
ServerClock::WallClock::time_point ServerClock::wallTimeOf(std::int64_t millis) const {
  return wallStart_ +
         std::chrono::microseconds(static_cast<std::int64_t>((millis - originMillis_) * 1000 / speed_));
}

std::chrono::milliseconds ServerClock::wallSpan(std::int64_t clockMillis) const {
  return std::chrono::milliseconds(static_cast<std::int64_t>(clockMillis / speed_));
}

}  // namespace fmlive
