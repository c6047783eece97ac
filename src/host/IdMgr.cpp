// Wrapping ID counters per ID type.
#include "host/IdMgr.h"

#include "host/ResultCode.h"

namespace Korvufm {

// Hands out IDs per type from counters that wrap, all in one process-wide instance behind one
// mutex. A counter comes into being when its type is first numbered, noted or given a maximum.
FMIdMgr* FMIdMgr::instance() {
  static FMIdMgr manager;
  return &manager;
}

long FMIdMgr::getMaxID(int type, long& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A set failure code wins over any counter, and the caller's id stays untouched.
  if (m_failure != 0) return m_failure;
  auto counter = m_counters.find(type);
  if (counter == m_counters.end() || !counter->second.issued) return ResultCode::kFailed;
  id = counter->second.last;
  return ResultCode::kSuccess;
}

long FMIdMgr::nextID(int type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Counter& counter = m_counters[type];
  // With a maximum of 3 the IDs run 1, 2, 3, 1.
  counter.last = counter.last >= counter.maxValue ? 1 : counter.last + 1;
  counter.issued = true;
  return counter.last;
}

void FMIdMgr::noteIssued(int type, long id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Counter& counter = m_counters[type];
  // The next nextID() goes on from here, or from 1 if this ID reached the maximum.
  counter.last = id;
  counter.issued = true;
}

void FMIdMgr::setMaxValue(int type, long maxValue) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_counters[type].maxValue = maxValue < 1 ? 1 : maxValue;
}

void FMIdMgr::setFailure(long code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failure = code;
}

void FMIdMgr::resetForTests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_counters.clear();
  m_failure = 0;
}

}  // namespace Korvufm
