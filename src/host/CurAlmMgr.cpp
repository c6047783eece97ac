// The in-memory current-alarm store, one per table name.
#include "host/CurAlmMgr.h"

namespace Korvufm {

CurAlmMgr* CurAlmMgr::instance(const std::string& table) {
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<CurAlmMgr>> registry;
  std::lock_guard<std::mutex> guard(registryMutex);
  std::unique_ptr<CurAlmMgr>& slot = registry[table];
  if (!slot) slot.reset(new CurAlmMgr(table));
  return slot.get();
}

long CurAlmMgr::addRecords(const AlmList& alarms, const AlarmFilter& filter) {
  // The filter runs outside the lock: it may ask other services.
  std::vector<Entry> incoming;
  for (const AlmHandle& alarm : alarms) {
    if (!alarm) continue;
    incoming.push_back({alarm, filter.isMatch(*alarm)});
  }
  std::lock_guard<std::mutex> guard(mutex_);
  ++addCalls_;
  if (failure_ != 0) return failure_;
  for (Entry& entry : incoming) {
    const long csn = entry.alarm->getLogId();
    alarms_[csn] = std::move(entry);
  }
  return kAddOk;
}

std::size_t CurAlmMgr::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return alarms_.size();
}

bool CurAlmMgr::contains(long csn) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return alarms_.count(csn) != 0;
}

bool CurAlmMgr::isAcked(long csn) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = alarms_.find(csn);
  return found != alarms_.end() && found->second.acked;
}

std::vector<long> CurAlmMgr::csns() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<long> result;
  for (const auto& entry : alarms_) result.push_back(entry.first);
  return result;
}

std::size_t CurAlmMgr::addCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return addCalls_;
}

void CurAlmMgr::setAddFailure(long code) {
  std::lock_guard<std::mutex> guard(mutex_);
  failure_ = code;
}

void CurAlmMgr::reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  alarms_.clear();
  addCalls_ = 0;
  failure_ = 0;
}

}  // namespace Korvufm
