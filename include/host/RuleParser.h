// The rule parser: reduces rule definitions to formal rules and hands out
// its form restriction. Its steering switches and restriction are guarded
// by one mutex; the reduction itself works on the caller's data only.
#pragma once

#include <list>
#include <map>
#include <mutex>

#include "host/CorrelateRule.h"

namespace Korvufm {

class CRuleParser {
 public:
  static CRuleParser* Instance();

  // One formal rule per input rule, in input order: ruleNo is the rule ID,
  // priority, objects, conditions and actions come from ruleDefine in
  // document order. kSuccess when every rule was read. Otherwise every rule
  // that could not be read or breaks the restriction is recorded under
  // kFailed, `formal` is left untouched and kFailed is returned: all or
  // nothing, so that pairing formal rules with rules by position holds.
  long XmlRuleToFormRule(const std::list<CorrelateRule_t>& rules, std::list<RuleFormal_t>& formal,
                         std::map<long, std::list<long>>& result) const;

  // Copies the current restriction into `restrict`; kSuccess, or kFailed when
  // told to fail.
  long LoadFormRestriction(RuleRestrict_t& restrict) const;

  // Steering for tests and the host program.
  void setFailLoadFormRestriction(bool fail);
  // XmlRuleToFormRule then records every rule under kFailed and returns kFailed.
  void setFailXmlRuleToFormRule(bool fail);
  void setRestriction(const RuleRestrict_t& restrict);
  void resetForTests();

  // Watching: how often XmlRuleToFormRule was called.
  long xmlRuleToFormRuleCalls() const;

 private:
  CRuleParser() = default;

  mutable std::mutex m_mutex;  // guards every member below
  RuleRestrict_t m_restrict;
  bool m_bFailLoadRestriction = false;
  bool m_bFailToFormRule = false;
  mutable long m_lToFormRuleCalls = 0;
};

}  // namespace Korvufm
