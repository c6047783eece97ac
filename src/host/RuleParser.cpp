// The rule parser: rule definitions to formal rules, all or nothing.
#include "host/RuleParser.h"

#include "RuleDefinitionReader.h"
#include "host/ResultCode.h"

namespace Korvufm {

namespace {

// The limits are inclusive: with maxObjects 10, ten objects pass and eleven fail.
bool withinRestriction(const RuleFormal_t& formal, const RuleRestrict_t& restrict) {
  return formal.objs.size() <= restrict.maxObjects && formal.conds.size() <= restrict.maxConditions &&
         formal.acts.size() <= restrict.maxActions;
}

}  // namespace

CRuleParser* CRuleParser::Instance() {
  static CRuleParser parser;
  return &parser;
}

long CRuleParser::XmlRuleToFormRule(const std::list<CorrelateRule_t>& rules, std::list<RuleFormal_t>& formal,
                                    std::map<long, std::list<long>>& result) const {
  RuleRestrict_t restrict;
  bool failAll = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_lToFormRuleCalls;
    restrict = m_restrict;
    failAll = m_bFailToFormRule;
  }
  if (failAll) {
    for (const CorrelateRule_t& rule : rules)
      recordResult(result, ResultCode::kFailed, rule.ruleId.getRuleID());
    return ResultCode::kFailed;
  }

  std::list<RuleFormal_t> reduced;
  bool allRead = true;
  for (const CorrelateRule_t& rule : rules) {
    RuleFormal_t one;
    std::string why;
    if (!readRuleDefinition(rule.ruleDefine, one, why) || !withinRestriction(one, restrict)) {
      recordResult(result, ResultCode::kFailed, rule.ruleId.getRuleID());
      allRead = false;
      continue;
    }
    one.ruleNo = rule.ruleId.getRuleID();
    reduced.push_back(std::move(one));
  }
  if (!allRead) return ResultCode::kFailed;
  formal.splice(formal.end(), reduced);
  return ResultCode::kSuccess;
}

long CRuleParser::LoadFormRestriction(RuleRestrict_t& restrict) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bFailLoadRestriction) return ResultCode::kFailed;
  restrict = m_restrict;
  return ResultCode::kSuccess;
}

void CRuleParser::setFailLoadFormRestriction(bool fail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bFailLoadRestriction = fail;
}

void CRuleParser::setFailXmlRuleToFormRule(bool fail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bFailToFormRule = fail;
}

void CRuleParser::setRestriction(const RuleRestrict_t& restrict) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_restrict = restrict;
}

void CRuleParser::resetForTests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_restrict = RuleRestrict_t();
  m_bFailLoadRestriction = false;
  m_bFailToFormRule = false;
  m_lToFormRuleCalls = 0;
}

long CRuleParser::xmlRuleToFormRuleCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lToFormRuleCalls;
}

}  // namespace Korvufm
