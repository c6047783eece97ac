// The engines' firings and discards, as the records need them.
#include "serve/FiringLog.h"

#include <algorithm>

#include "fm/correlate_object_vt.h"
#include "replay/EngineWatch.h"

namespace fmcorr {

using Korvufm::CCorrelateObjectVt;

// Facts that are null or carry no alarm are passed over. Rules 12, 7 and 12 firing on one alarm
// leave 12, 7.
void FiringLog::onFire(const std::string& rule, const std::vector<void*>& facts) {
  const long id = EngineWatch::ruleIdOf(rule);
  std::lock_guard<std::mutex> lock(mutex_);
  for (void* fact : facts) {
    const auto* object = static_cast<const CCorrelateObjectVt*>(fact);
    if (!object || !object->ptrAlarm) continue;
    std::vector<long>& rules = rulesByCsn_[object->ptrAlarm->getLogId()];
    if (std::find(rules.begin(), rules.end(), id) == rules.end()) rules.push_back(id);
  }
}

// List and entry go under one lock, so a firing is either in the returned list or starts a new one
// for the next call.
std::vector<long> FiringLog::takeRules(long csn) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = rulesByCsn_.find(csn);
  if (found == rulesByCsn_.end()) return {};
  std::vector<long> rules = std::move(found->second);
  rulesByCsn_.erase(found);
  return rules;
}

}  // namespace fmcorr
