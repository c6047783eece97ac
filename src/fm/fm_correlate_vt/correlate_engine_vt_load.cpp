// Loading and unloading rules in one engine: the text is registered with (or
// removed from) the rule engine and the rule's period follows it for every
// alarm kind it binds; a rule that fails is reported to the rule log with its
// state flipped, in a copy. A period that does not fit 32 bits is refused.
// Unloading takes m_ruleSetMutex before the period lock.
#include <ace/Guard_T.h>

#include <cstdint>
#include <exception>
#include <limits>

#include "fm/correlate_engine_vt.h"
#include "host/CorRuleLog.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

// One (kind, period) pair per alarm kind the rule binds, duplicates kept.
std::multimap<AlarmInfo_t, long> periodMap(const CorrelateRule_t& rule) {
  std::multimap<AlarmInfo_t, long> periods;
  for (const AlarmInfo_t& kind : rule.AlmInfos) periods.emplace(kind, rule.period);
  return periods;
}

// A period travels to the fact in the record's 32-bit ack-operator field
// (ClassifyAlarms): one outside 0..2^31-1 would arrive cut or negative.
bool periodFits(long period) { return period >= 0 && period <= std::numeric_limits<std::int32_t>::max(); }

void tracePeriodRefused(long id, long period) {
  FM_TRACE(5, 16, "LoadRules, rule period out of range 0..%ld, refused! RuleId :%ld, period :%ld",
           static_cast<long>(std::numeric_limits<std::int32_t>::max()), id, period);
}

// Hands the failed copies to the rule log; true when it took them all.
bool reportToRuleLog(std::list<CorrelateRule_t>& failed) {
  std::list<CorrelateRule_t> none;
  std::map<long, std::list<long>> local;
  CCorRuleLog::Instance()->UpdateRules(failed, none, local);
  return local.empty();
}

std::size_t countIds(const std::map<long, std::list<long>>& result) {
  std::size_t n = 0;
  for (const auto& entry : result) n += entry.second.size();
  return n;
}

}  // namespace

long CCorrelateEngineVt::LoadRules(const std::list<CorrelateRule_t>& rules,
                                   std::map<long, std::list<long>>& result) {
  FuncTraceWrapper scope(16, "CCorrelateEngineVt::LoadRules");
  if (!m_engineSwitchTag) {
    FM_TRACE(3, 16, "LoadRules, m_engineSwitchTag is false!");
    for (const CorrelateRule_t& rule : rules)
      recordResult(result, ResultCode::kFailed, rule.ruleId.getRuleID());
    return ResultCode::kFailed;
  }
  std::list<CorrelateRule_t> failed;
  for (const CorrelateRule_t& rule : rules) {
    const long id = rule.ruleId.getRuleID();
    FM_TRACE(5, 16, "LoadRules, register VT rule , RuleId : %d \n Rule:\n %s", static_cast<int>(id),
             rule.ruleText.c_str());
    if (!periodFits(rule.period)) {  // refused before its text reaches the rule engine
      tracePeriodRefused(id, rule.period);
      CorrelateRule_t copy = rule;
      copy.state = DISABLE;
      failed.push_back(copy);
      recordResult(result, ResultCode::kFailed, id);
    } else if (registerRule(rule.ruleText, VT_RULE_TYPE_NORMAL) != 0) {
      CorrelateRule_t copy = rule;
      copy.state = DISABLE;
      failed.push_back(copy);
      recordResult(result, ResultCode::kRuleEngineRefused, id);
      FM_TRACE(5, 16, "LoadRules, register VT rule failed! will set to DISABLE, RuleId :%ld, %ld \nRule:\n%s",
               id, 34003L, rule.ruleText.c_str());
    } else {
      std::multimap<AlarmInfo_t, long> periods = periodMap(rule);
      addRulePeriodMap(periods);
    }
  }
  if (failed.empty()) return ResultCode::kSuccess;
  if (!reportToRuleLog(failed)) FM_TRACE(5, 16, "LoadRules, Update rule log failed!");
  if (failed.size() < rules.size()) {
    FM_TRACE(5, 16, "LoadRules, register VT rule part failed! Total: %d, Failed: %d",
             static_cast<int>(rules.size()), static_cast<int>(failed.size()));
    return ResultCode::kPartlyFailed;
  }
  return ResultCode::kFailed;
}

long CCorrelateEngineVt::LoadRule(const CorrelateRule_t& rule) {
  FuncTraceWrapper scope(16, "CCorrelateEngineVt::LoadRules");
  if (!m_engineSwitchTag) {
    FM_TRACE(3, 16, "LoadRules, m_engineSwitchTag is false!");
    return ResultCode::kFailed;
  }
  const long id = rule.ruleId.getRuleID();
  FM_TRACE(3, 16, "LoadRules, register VT rule , RuleId : %d \n Rule:\n %s", static_cast<int>(id),
           rule.ruleText.c_str());
  if (!periodFits(rule.period)) {
    tracePeriodRefused(id, rule.period);
    return ResultCode::kFailed;
  }
  if (registerRule(rule.ruleText, VT_RULE_TYPE_NORMAL) != 0) {
    FM_TRACE(5, 16, "LoadRules, register VT rule failed! will set to DISABLE, RuleId :%d, %d \nRule:\n%s",
             static_cast<int>(id), static_cast<int>(ResultCode::kRuleEngineRefused), rule.ruleText.c_str());
    return ResultCode::kRuleEngineRefused;
  }
  std::multimap<AlarmInfo_t, long> periods = periodMap(rule);
  addRulePeriodMap(periods);
  return ResultCode::kSuccess;
}

long CCorrelateEngineVt::UnloadRules(const std::list<CorrelateRule_t>& rules,
                                     std::map<long, std::list<long>>& result) {
  FuncTraceWrapper scope(16, "CCorrelateEngineVt::UnloadRules");
  if (!m_engineSwitchTag) {
    FM_TRACE(3, 16, "UnloadRules, m_engineSwitchTag is false!");
    for (const CorrelateRule_t& rule : rules)
      recordResult(result, ResultCode::kFailed, rule.ruleId.getRuleID());
    return ResultCode::kFailed;
  }
  std::list<CorrelateRule_t> failed;
  for (const CorrelateRule_t& rule : rules) {
    const long id = rule.ruleId.getRuleID();
    try {
      std::string name;
      getRuleName(rule.ruleText, name);
      if (unregisterRule(name) != 0) {
        CorrelateRule_t copy = rule;
        copy.state = ENABLE;
        recordResult(result, ResultCode::kRuleEngineRefused, id);
        FM_TRACE(5, 16, "UnloadRules, UnRegister VT rule failed! will set to ENABLE, RuleId : %d",
                 static_cast<int>(id));
        failed.push_back(copy);
      } else {
        ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_ruleSetMutex);
        for (const AlarmInfo_t& kind : rule.AlmInfos) delRulePeriod(kind, rule.period);
      }
    } catch (...) {
      FM_TRACE(3, 16, "UnloadRules, m_ruleset.getNameRule or removeRule throw exception!");
      recordResult(result, ResultCode::kFailed, id);
    }
  }
  if (!failed.empty() && !reportToRuleLog(failed)) FM_TRACE(5, 16, "UnloadRules, Update rule log failed!");
  if (result.empty()) return ResultCode::kSuccess;
  return countIds(result) >= rules.size() ? ResultCode::kFailed : ResultCode::kPartlyFailed;
}

long CCorrelateEngineVt::UnloadRule(const CorrelateRule_t& rule) {
  FuncTraceWrapper scope(16, "CCorrelateEngineVt::UnloadRules");
  if (!m_engineSwitchTag) return ResultCode::kSuccess;
  try {
    std::string name;
    getRuleName(rule.ruleText, name);
    if (unregisterRule(name) != 0) return ResultCode::kRuleEngineRefused;
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_ruleSetMutex);
    for (const AlarmInfo_t& kind : rule.AlmInfos) delRulePeriod(kind, rule.period);
    return ResultCode::kSuccess;
  } catch (...) {
    FM_TRACE(3, 16, "UnloadRules, m_ruleset.getNameRule or removeRule throw exception!");
    return ResultCode::kFailed;
  }
}

}  // namespace Korvufm
