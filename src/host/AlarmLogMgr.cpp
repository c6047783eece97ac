// The alarm history's CSNs, oldest first.
#include "host/AlarmLogMgr.h"

#include "host/ResultCode.h"

namespace Korvufm {

// Keeps a bounded queue of CSNs in logging order, guarded by one mutex. logAlarm appends at the
// back and drops entries from the front once the retention is exceeded.
CAlarmLogMgr* CAlarmLogMgr::instance() {
  static CAlarmLogMgr manager;
  return &manager;
}

long CAlarmLogMgr::getMinCsn(long& csn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failure != 0) return m_failure;
  if (m_history.empty()) return ResultCode::kFailed;
  csn = m_history.front();
  return ResultCode::kSuccess;
}

void CAlarmLogMgr::logAlarm(long csn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_history.push_back(csn);
  while (m_history.size() > m_retention) m_history.pop_front();
}

void CAlarmLogMgr::setRetention(std::size_t alarms) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // At least one alarm is kept, so a retention of 0 becomes 1.
  m_retention = alarms < 1 ? 1 : alarms;
  while (m_history.size() > m_retention) m_history.pop_front();
}

std::size_t CAlarmLogMgr::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_history.size();
}

void CAlarmLogMgr::setFailure(long code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failure = code;
}

void CAlarmLogMgr::resetForTests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_history.clear();
  m_retention = kDefaultRetention;
  m_failure = 0;
}

}  // namespace Korvufm
