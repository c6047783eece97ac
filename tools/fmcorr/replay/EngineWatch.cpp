// Watching the engines' firings and retirements.
#include "replay/EngineWatch.h"

#include <algorithm>
#include <cstdlib>

#include "fm/correlate_object_vt.h"

namespace fmcorr {

using Korvufm::CCorrelateObjectVt;

long EngineWatch::ruleIdOf(const std::string& ruleName) {
  const std::size_t underscore = ruleName.rfind('_');
  if (underscore == std::string::npos) return 0;
  // Every firing asks: the digits the generated names end in are read in
  // place, anything else as atol reads it.
  const char* digits = ruleName.c_str() + underscore + 1;
  if (*digits < '0' || *digits > '9') return std::atol(digits);
  long id = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) id = id * 10 + (*digits - '0');
  return id;
}

bool EngineWatch::bypassesCorrelation(const Korvufm::AlmRecord_t& alarm) {
  const std::int8_t kind = alarm.cRecordType;
  return kind == Korvufm::ALM_KIND_CLEAR || kind == Korvufm::ALM_KIND_9 || kind == Korvufm::ALM_KIND_20;
}

const std::vector<long>& EngineWatch::rulesOf(long csn) const {
  static const std::vector<long> none;
  auto rules = rulesByCsn_.find(csn);
  return rules == rulesByCsn_.end() ? none : rules->second;
}

void EngineWatch::forgetRetired() {
  for (long csn : retired_) rulesByCsn_.erase(csn);
  retired_.clear();
  discarded_.clear();
}

void EngineWatch::onInsert(void* fact, const std::string&) {
  observers_->onFactInserted(static_cast<CCorrelateObjectVt*>(fact));
}

void EngineWatch::onFire(const std::string& rule, const std::vector<void*>& facts) {
  settleFiring();
  const long id = ruleIdOf(rule);
  observers_->onFiredOn(id, rule, facts);
  observers_->onRuleFired(id);
  firingRule_ = id;
  for (void* fact : facts) {
    auto* object = static_cast<CCorrelateObjectVt*>(fact);
    if (!object || !object->ptrAlarm) continue;
    // A rule firing again on the alarm after other rules is still one rule of it.
    std::vector<long>& rules = rulesByCsn_[object->ptrAlarm->getLogId()];
    if (std::find(rules.begin(), rules.end(), id) == rules.end()) rules.push_back(id);
    firing_.push_back({object, std::vector<long>(object->setMaskCsn.begin(), object->setMaskCsn.end())});
  }
}

void EngineWatch::settleFiring() {
  for (const Before& before : firing_) {
    if (before.fact->setMaskCsn.size() == before.roots.size()) continue;  // masking only adds roots
    const long csn = before.fact->ptrAlarm->getLogId();
    for (long root : before.fact->setMaskCsn) {
      if (std::find(before.roots.begin(), before.roots.end(), root) == before.roots.end()) {
        observers_->onMasked(root, csn, firingRule_);
      }
    }
  }
  firing_.clear();
}

void EngineWatch::onRetire(void* fact, const std::string& className, vt::RetireReason) {
  settleFiring();  // the fact is still whole: settlement comes after this call
  observers_->onFactRetired(fact, className);
  const auto* object = static_cast<const CCorrelateObjectVt*>(fact);
  if (!object || !object->ptrAlarm) return;
  const long csn = object->ptrAlarm->getLogId();
  retired_.push_back(csn);
  if (object->Tag == 2) {
    discarded_.push_back(csn);
  } else if (object->AlmLevel != object->ptrAlarm->cLevel) {
    observers_->onLevelChanged(csn);  // settlement writes the fact's level into the record
  }
}

}  // namespace fmcorr
