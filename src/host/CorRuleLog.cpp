// The rule log: newest copy of each rule by ID.
#include "host/CorRuleLog.h"

#include "host/ResultCode.h"

namespace Korvufm {

CCorRuleLog* CCorRuleLog::Instance() {
  static CCorRuleLog log;
  return &log;
}

// Joins group and alarm as "3-7;3-9", in list order; an empty list gives an empty text.
std::string CCorRuleLog::convertAlmInfo2String(std::list<AlarmInfo_t> kinds) {
  std::string text;
  for (const AlarmInfo_t& kind : kinds) {
    if (!text.empty()) text += ';';
    text += std::to_string(kind.groupId) + '-' + std::to_string(kind.alarmId);
  }
  return text;
}

long CCorRuleLog::UpdateRules(std::list<CorrelateRule_t>& rules, std::list<CorrelateRule_t>& removed,
                              std::map<long, std::list<long>>& result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_lUpdateCalls;
  if (m_bFailUpdates) {
    for (const CorrelateRule_t& rule : rules)
      recordResult(result, ResultCode::kFailed, rule.ruleId.getRuleID());
    for (const CorrelateRule_t& rule : removed)
      recordResult(result, ResultCode::kFailed, rule.ruleId.getRuleID());
    return ResultCode::kFailed;
  }
  for (const CorrelateRule_t& rule : rules) m_mapRules[rule.ruleId.getRuleID()] = rule;
  for (const CorrelateRule_t& rule : removed) m_mapRules.erase(rule.ruleId.getRuleID());
  return ResultCode::kSuccess;
}

std::vector<CorrelateRule_t> CCorRuleLog::rules() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<CorrelateRule_t> all;
  all.reserve(m_mapRules.size());
  for (const auto& entry : m_mapRules) all.push_back(entry.second);
  return all;
}

std::optional<CorrelateRule_t> CCorRuleLog::find(long ruleId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_mapRules.find(ruleId);
  if (it == m_mapRules.end()) return std::nullopt;
  return it->second;
}

long CCorRuleLog::updateCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lUpdateCalls;
}

void CCorRuleLog::setFailUpdates(bool fail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bFailUpdates = fail;
}

void CCorRuleLog::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mapRules.clear();
  m_bFailUpdates = false;
  m_lUpdateCalls = 0;
}

}  // namespace Korvufm
