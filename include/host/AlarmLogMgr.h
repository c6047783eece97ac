// The FM server's alarm history as far as correlation needs it: the CSNs of
// the alarms it still holds, oldest first, cut back to a retention size.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "host/ResultCode.h"

namespace Korvufm {

class CAlarmLogMgr {
 public:
  static constexpr long kOk = ResultCode::kSuccess;     // older name, kept for existing callers
  static constexpr long kFailed = ResultCode::kFailed;  // older name, kept for existing callers
  static constexpr std::size_t kDefaultRetention = 1000000;

  static CAlarmLogMgr* instance();

  // The CSN of the oldest alarm still in the history (after the CSN counter
  // wraps this is larger than the newest). kSuccess, or kFailed when the history
  // is empty or a failure is set.
  long getMinCsn(long& csn);

  // The host logs every alarm it takes in; the oldest go past the retention.
  void logAlarm(long csn);
  void setRetention(std::size_t alarms);
  std::size_t size() const;
  // Steering: a nonzero code makes getMinCsn fail with it; 0 restores.
  void setFailure(long code);
  void resetForTests();

 private:
  CAlarmLogMgr() = default;
  mutable std::mutex m_mutex;  // guards the members below
  std::deque<long> m_history;
  std::size_t m_retention = kDefaultRetention;
  long m_failure = 0;
};

}  // namespace Korvufm
