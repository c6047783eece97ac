// The automatic-acknowledgement settings.
#include "host/AutoAckAlarm.h"

namespace Korvufm {

// Decides whether an alarm is acknowledged at once: the feature must be on, the alarm not cleared
// and its level in the configured set. The switch and the levels share one mutex.
XRFMAutoAckAlarm* XRFMAutoAckAlarm::instance() {
  static XRFMAutoAckAlarm settings;
  return &settings;
}

bool XRFMAutoAckAlarm::needRealTimeAck(const AlmRecord_t& record) const {
  queries_.fetch_add(1, std::memory_order_relaxed);
  if (!enabled_.load(std::memory_order_acquire) || record.cCleared != 0) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  return enabled_.load(std::memory_order_relaxed) && levels_.count(record.cLevel) != 0;
}

void XRFMAutoAckAlarm::setEnabled(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  enabled_ = on;
}

void XRFMAutoAckAlarm::setRealTimeAckLevels(const std::set<char>& levels) {
  std::lock_guard<std::mutex> guard(mutex_);
  levels_ = levels;
}

void XRFMAutoAckAlarm::resetForTests() {
  std::lock_guard<std::mutex> guard(mutex_);
  enabled_ = false;
  levels_.clear();
  queries_.store(0);
}

}  // namespace Korvufm
