// The rule engine manager: creation, configuration, and placing and removing
// one rule at a time so that rules sharing alarm kinds stay in one engine.
#include "fm/rule_engine_mgr.h"

#include <ace/Guard_T.h>

#include "engine_count.h"
#include "fm/correlate_engine.h"
#include "host/CorRuleLog.h"
#include "host/FMMutexGuard.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

// Decides which correlation engine runs each rule. An alarm kind should belong to one engine only,
// because the merger gives an alarm to the first engine that keeps it. addRule therefore places a
// rule where its kinds already live and, if they are spread out, first pulls the related rules
// together; delRule undoes a placement. The rule table and the per-engine kind counts change
// together under m_rwLock, and the engines are loaded and unloaded in step with them.
const char* const kGuardName = "CRuleEngineMgr";

// A rule reaches the engines as text; one that comes without it is translated
// here. The text does not depend on the engine, so engine 0 translates.
long withRuleText(CorrelateRule_t& rule) {
  if (!rule.ruleText.empty()) return ResultCode::kSuccess;
  CCorrelateEngine* translator = CCorrelateEngine::Instance(0);
  if (translator == nullptr) return ResultCode::kFailed;
  std::list<CorrelateRule_t> one{rule};
  std::map<long, std::list<long>> result;
  // Translation works on a one-element list, so the translated rule is copied back from its front;
  // on failure the caller's rule stays as it was.
  const long translated = translator->xmlRuleToVtRule(one, result);
  if (translated != ResultCode::kSuccess) return translated;
  rule = one.front();
  return ResultCode::kSuccess;
}

}  // namespace

std::atomic<CRuleEngineMgr*> CRuleEngineMgr::m_pInstance{nullptr};

CRuleEngineMgr* CRuleEngineMgr::Instance() {
  CRuleEngineMgr* current = m_pInstance.load(std::memory_order_acquire);
  if (current != nullptr) return current;
  CFMMutexGuard guard(kGuardName);
  // Relaxed is enough here, since the guard already orders this load after another creator's
  // store.
  current = m_pInstance.load(std::memory_order_relaxed);
  if (current == nullptr) {
    current = new CRuleEngineMgr();
    m_pInstance.store(current, std::memory_order_release);
  }
  return current;
}

// Clears the pointer before deleting, so a later Instance() builds a new manager. Pointers
// obtained earlier dangle, so their users must have finished.
void CRuleEngineMgr::Destroy() {
  CFMMutexGuard guard(kGuardName);
  CRuleEngineMgr* current = m_pInstance.exchange(nullptr, std::memory_order_acq_rel);
  delete current;
}

CRuleEngineMgr::CRuleEngineMgr() {
  const long classType = CKorvuSettingOP::instance()->getCorEngineClassType();
  const long engineNum = CKorvuSettingOP::instance()->getCorEngineNum();
  init(engineNum, classType);
}

int CRuleEngineMgr::init(const long& lEngineNum, const long& lClassType) {
  m_lEngineNum = boundedEngineNum(lEngineNum);
  if (m_lEngineNum != lEngineNum) {
    FM_TRACE(5, 16, "CRuleEngineMgr::init lEngineNum is invalid, lEngineNum : %ld.", lEngineNum);
  }
  if (lClassType == 0 || lClassType == 1) {
    m_lClassType = lClassType;
  } else {
    m_lClassType = 1;
    FM_TRACE(5, 16, "CRuleEngineMgr::init lClassType is invalid, lClassType : %ld.", lClassType);
  }
  FM_TRACE(3, 16, "CRuleEngineMgr::init m_lEngineNum : %ld, m_lClassType : %ld.", m_lEngineNum, m_lClassType);
  return ResultCode::kSuccess;
}

// Takes no lock, so addRule and delRule can call it while holding the write lock;
// getEngieIDByRuleID locks for itself and must not be called there. When nothing is found,
// engineId is -1 and rule is left untouched.
void CRuleEngineMgr::getRuleInfoByRuleID(const CorRuleID_t& ruleId, const EngineRuleTable& table,
                                         long& engineId, CorrelateRule_t& rule) const {
  engineId = -1;
  for (const auto& engine : table) {
    auto found = engine.second.find(ruleId);
    if (found == engine.second.end()) continue;
    engineId = engine.first;
    rule = found->second;
    return;
  }
}

void CRuleEngineMgr::getEngieIDByRuleID(const CorRuleID_t& ruleId, long& engineId) {
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_rwLock);
  engineId = -1;
  for (const auto& engine : m_mapEngineRules) {
    if (engine.second.count(ruleId) == 0) continue;
    engineId = engine.first;
    return;
  }
}

// Returns a copy, so the caller can walk it without the lock, but it does not follow later
// changes.
CRuleEngineMgr::EngineRuleTable CRuleEngineMgr::engineRules() {
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_rwLock);
  return m_mapEngineRules;
}

// Picks an engine for a rule related to no other; the caller must hold m_rwLock. While the table
// has fewer entries than engines, the lowest ID without rules is taken: with 3 engines and rules
// only in 0, that is 1. Otherwise the engine with the fewest rules wins, and a tie goes to the
// lowest ID, so sizes 4, 2, 2 give 1.
long CRuleEngineMgr::getAllocatorEngineID() {
  if (m_mapEngineRules.empty() || static_cast<long>(m_mapEngineRules.size()) < m_lEngineNum) {
    for (long id = 0; id < m_lEngineNum; ++id) {
      auto entry = m_mapEngineRules.find(id);
      if (entry == m_mapEngineRules.end() || entry->second.empty()) return id;
    }
    FM_TRACE(5, 16, "VT@CRuleEngineMgr::getAllocatorEngineID error.");
    return 0;
  }
  auto best = m_mapEngineRules.begin();
  for (auto entry = m_mapEngineRules.begin(); entry != m_mapEngineRules.end(); ++entry) {
    if (entry->second.size() < best->second.size()) best = entry;
  }
  return best->first;
}

// Only loads the engine; the caller records the rule in the table and the kind counts once this
// succeeds.
int CRuleEngineMgr::registerRule(const long& engineId, const CorrelateRule_t& rule) const {
  CCorrelateEngine* engine = CCorrelateEngine::Instance(engineId);
  const int ret = engine == nullptr ? ResultCode::kFailed : static_cast<int>(engine->LoadRule(rule));
  FM_TRACE(3, 16, "VT@CRuleEngineMgr::registerRule RuleId(%s) into engineid(%ld), ret(%d).",
           rule.ruleId.getTraceRuleID().c_str(), engineId, ret);
  return ret;
}

int CRuleEngineMgr::unRegisterRule(const long& engineId, const CorrelateRule_t& rule) const {
  CCorrelateEngine* engine = CCorrelateEngine::Instance(engineId);
  const int ret = engine == nullptr ? ResultCode::kFailed : static_cast<int>(engine->UnloadRule(rule));
  FM_TRACE(3, 16, "VT@CRuleEngineMgr::unRegisterRule RuleId(%s) from engineid(%ld), ret(%d).",
           rule.ruleId.getTraceRuleID().c_str(), engineId, ret);
  return ret;
}

int CRuleEngineMgr::addRule(const CorrelateRule_t& given) {
  FM_TRACE(3, 16, "VT@CRuleEngineMgr::addRule(%s).", given.toString().c_str());
  CorrelateRule_t rule = given;
  const long translated = withRuleText(rule);  // before the lock: translation needs no table
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwLock);

  long holder = -1;
  CorrelateRule_t stored;
  getRuleInfoByRuleID(rule.ruleId, m_mapEngineRules, holder, stored);
  // A known rule ID counts as success and changes nothing, so a changed rule must be deleted
  // before it is added again. This comes before the translation check, so a duplicate succeeds
  // even if its text could not be translated.
  if (holder != -1) {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::addRule getEngineIDByRuleID RuleId:%s exists engineid(%ld).",
             rule.ruleId.getTraceRuleID().c_str(), holder);
    return ResultCode::kSuccess;
  }
  if (translated != ResultCode::kSuccess) return static_cast<int>(translated);

  // Table and counts are updated only after the engine accepted the rule, so they never list a
  // rule whose load failed.
  auto placeIn = [this, &rule](long engineId) {
    const int ret = registerRule(engineId, rule);
    if (ret == ResultCode::kSuccess) {
      m_mapEngineRules[engineId][rule.ruleId] = rule;
      countKinds(engineId, rule.almInfoSet, +1);
    }
    return ret;
  };

  if (m_lEngineNum == 1 || m_mapEngineRules.empty()) return placeIn(0);

  // The first engine sharing a kind, in ascending ID, becomes the target. Say engine 0 holds kinds
  // A and B, and engine 1 has a rule on C and D. A new rule on B and C shares B with engine 0, so
  // the target is 0 and missing is {C}.
  for (const auto& engine : m_mapEngineRules) {
    KindSet missing;
    const int relation = relationToEngine(engine.first, rule.almInfoSet, missing);
    if (relation == 0) continue;
    const long target = engine.first;
    // Every kind of the rule is already in this engine, so nothing has to be moved from elsewhere.
    if (relation == 1) {
      FM_TRACE(3, 16, "VT@CRuleEngineMgr::addRule RuleId(%s) full only enter engineid(%ld).",
               rule.ruleId.getTraceRuleID().c_str(), target);
      return placeIn(target);
    }
    // Must precede the placement, so that the kinds the new rule brings are no longer held by
    // another engine's rules. The move changes the table being iterated, which is fine because the
    // function returns right after.
    pullRelatedRules(target, missing);
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::addRule RuleId(%s) enter engineid(%ld).",
             rule.ruleId.getTraceRuleID().c_str(), target);
    return placeIn(target);
  }

  const long chosen = getAllocatorEngineID();
  FM_TRACE(3, 16, "VT@CRuleEngineMgr::addRule RuleId(%s) getAllocatorEngineID(%ld).",
           rule.ruleId.getTraceRuleID().c_str(), chosen);
  return placeIn(chosen);
}

// Moves into the target each rule linked to the missing kinds, directly or through other rules.
// With {C} missing and engine 1 holding rules on C+D, D+E and F, the first two move and F stays.
// The caller must hold the write lock.
void CRuleEngineMgr::pullRelatedRules(long target, const KindSet& missing) {
  KindIndex index;
  buildIndex(m_mapEngineRules, index);
  std::map<long, KindSet> kindsBySource;
  for (const AlarmInfo_t& kind : missing) {
    auto holder = index.find(kind);
    // A kind that no engine holds needs no move; it arrives with the new rule.
    if (holder != index.end()) kindsBySource[holder->second].insert(kind);
  }

  for (const auto& source : kindsBySource) {
    auto entry = m_mapEngineRules.find(source.first);
    if (entry == m_mapEngineRules.end()) continue;
    RuleMap& sourceRules = entry->second;
    // A copy, because getRuleIDRecursive adds the kinds of each rule it finds to the set it is
    // given.
    KindSet seed = source.second;
    std::list<CorRuleID_t> linked;
    getRuleIDRecursive(seed, sourceRules, linked);
    for (const CorRuleID_t& id : linked) {
      auto found = sourceRules.find(id);
      if (found == sourceRules.end()) {
        FM_TRACE(5, 16, "VT@CRuleEngineMgr::addRule RuleId(%s) not found in any engine.",
                 id.getTraceRuleID().c_str());
        continue;
      }
      // Copied before the erase, which destroys the stored rule; the kind counts, the unload and
      // the reload below still need it.
      const CorrelateRule_t moving = found->second;
      sourceRules.erase(found);
      countKinds(source.first, moving.almInfoSet, -1);
      unRegisterRule(source.first, moving);
      // Back in its source it could not fire: the merger hands its kinds to
      // the lower engine. It works in the target or nowhere.
      if (registerRule(target, moving) == ResultCode::kSuccess || reloadIntoTarget(target, moving)) {
        // Recorded only once the target has accepted the rule. One that fails both attempts is in
        // no engine and no table, so a later addRule of its ID is not taken for a duplicate.
        m_mapEngineRules[target][id] = moving;
        countKinds(target, moving.almInfoSet, +1);
      } else {
        reportDisabled(target, moving);
      }
    }
  }
}

bool CRuleEngineMgr::reloadIntoTarget(long target, const CorrelateRule_t& rule) {
  // Names are unique in an engine: a registration of this name left in the
  // target is a stale copy of the rule, and unloading it lets the rule in.
  unRegisterRule(target, rule);
  // The unload's result is ignored, as there may have been nothing to remove; only this second
  // load decides.
  return registerRule(target, rule) == ResultCode::kSuccess;
}

void CRuleEngineMgr::reportDisabled(long target, const CorrelateRule_t& rule) {
  FM_TRACE(5, 16, "VT@CRuleEngineMgr::addRule RuleId(%s) could not be moved into engineid(%ld), disabled.",
           rule.ruleId.getTraceRuleID().c_str(), target);
  std::list<CorrelateRule_t> disabled{rule};
  // Only the copy written to the rule log is marked DISABLE; the rule passed in is const.
  disabled.front().state = DISABLE;
  std::list<CorrelateRule_t> none;
  std::map<long, std::list<long>> result;
  CCorRuleLog::Instance()->UpdateRules(disabled, none, result);
  if (!result.empty()) FM_TRACE(5, 16, "VT@CRuleEngineMgr::addRule Update rule log failed!");
}

// An unknown ID counts as success, so deleting twice does no harm.
int CRuleEngineMgr::delRule(const CorRuleID_t& ruleId) {
  FM_TRACE(3, 16, "VT@CRuleEngineMgr::delRule(%s).", ruleId.getTraceRuleID().c_str());
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwLock);
  long holder = -1;
  CorrelateRule_t stored;
  getRuleInfoByRuleID(ruleId, m_mapEngineRules, holder, stored);
  if (holder == -1) {
    FM_TRACE(5, 16, "VT@CRuleEngineMgr::delRule GetEngineIDByRuleID failed, RuleId : %s.",
             ruleId.getTraceRuleID().c_str());
    return ResultCode::kSuccess;
  }
  // A failed unload is only traced; the rule still leaves the table.
  if (unRegisterRule(holder, stored) != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "VT@CRuleEngineMgr::delRule unRegisterRule failed, RuleId : %s.",
             ruleId.getTraceRuleID().c_str());
  }
  FM_TRACE(3, 16, "VT@CRuleEngineMgr::delRule RuleId(%s) remove form engineid(%ld).",
           ruleId.getTraceRuleID().c_str(), holder);
  // Counts drop only if an entry was really erased. A kind used by two rules goes from 2 to 1 and
  // still ties new rules to this engine; at 0 it is removed and no longer attracts them. An engine
  // left without rules keeps an empty entry, which getAllocatorEngineID treats as free.
  if (m_mapEngineRules[holder].erase(ruleId) != 0) countKinds(holder, stored.almInfoSet, -1);
  return ResultCode::kSuccess;
}

}  // namespace Korvufm
