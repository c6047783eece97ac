// The FM server's automatic-acknowledgement settings: which alarm levels are
// acknowledged as soon as they arrive. Off until switched on.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>

#include "host/AlmRecord.h"

namespace Korvufm {

class XRFMAutoAckAlarm {
 public:
  static XRFMAutoAckAlarm* instance();

  // True when the settings are on and the record's level is one to acknowledge;
  // a record that already carries its clear is never acknowledged at once.
  bool needRealTimeAck(const AlmRecord_t& record) const;

  // Steering.
  void setEnabled(bool on);
  void setRealTimeAckLevels(const std::set<char>& levels);
  // Off, no levels, counter cleared.
  void resetForTests();

  // Watching: needRealTimeAck calls since the last reset.
  std::size_t queries() const { return queries_.load(); }

  XRFMAutoAckAlarm(const XRFMAutoAckAlarm&) = delete;
  XRFMAutoAckAlarm& operator=(const XRFMAutoAckAlarm&) = delete;

 private:
  XRFMAutoAckAlarm() = default;

  mutable std::mutex mutex_;  // guards levels_, and enabled_ with them while set
  // Read without the lock first: with acknowledgement off, as it mostly is,
  // a query costs no lock (each record handed back asks).
  std::atomic<bool> enabled_{false};
  std::set<char> levels_;
  mutable std::atomic<std::size_t> queries_{0};
};

}  // namespace Korvufm
