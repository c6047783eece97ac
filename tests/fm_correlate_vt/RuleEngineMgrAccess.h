// Reaches the rule engine manager's private grouping operations and its table
// from tests, and builds the small rules the manager's tests place.
#pragma once

#include <initializer_list>
#include <list>
#include <string>

#include "fm/rule_engine_mgr.h"

namespace Korvufm {

class RuleEngineMgrTestAccess {
 public:
  using KindSet = CRuleEngineMgr::KindSet;
  using RuleMap = CRuleEngineMgr::RuleMap;
  using EngineRuleTable = CRuleEngineMgr::EngineRuleTable;
  using KindIndex = CRuleEngineMgr::KindIndex;

  static int diffSet(const KindSet& a, const KindSet& b, KindSet& out) {
    return CRuleEngineMgr::Instance()->diffSet(a, b, out);
  }
  static void buildIndex(const EngineRuleTable& table, KindIndex& index) {
    CRuleEngineMgr::Instance()->buildIndex(table, index);
  }
  static void getRuleIDRecursive(KindSet& kinds, const RuleMap& rules, std::list<CorRuleID_t>& ids) {
    CRuleEngineMgr::Instance()->getRuleIDRecursive(kinds, rules, ids);
  }
  static void getGroupIDByRule(const RuleMap& rules, KindSet& out) {
    CRuleEngineMgr::Instance()->getGroupIDByRule(rules, out);
  }
  static int relationToEngine(long engine, const KindSet& kinds, KindSet& missing) {
    return CRuleEngineMgr::Instance()->relationToEngine(engine, kinds, missing);
  }
  // Replaces the table without touching the engines.
  static void seedTable(const EngineRuleTable& table) {
    CRuleEngineMgr::Instance()->m_mapEngineRules = table;
    CRuleEngineMgr::Instance()->recountKinds();
  }
};

}  // namespace Korvufm

namespace fmtest {

// Alarm kinds of group 1 with these alarm IDs.
inline Korvufm::CRuleEngineMgr::KindSet kinds(std::initializer_list<long> alarms) {
  Korvufm::CRuleEngineMgr::KindSet set;
  for (long a : alarms) set.insert(Korvufm::AlarmInfo_t(1, a));
  return set;
}

// A rule on alarms of group 1 with hand-written text that the rule engine accepts.
inline Korvufm::CorrelateRule_t kindRule(long id, std::initializer_list<long> alarms, long period = 60) {
  Korvufm::CorrelateRule_t r;
  r.ruleId = Korvufm::CorRuleID_t(id);
  r.period = period;
  r.almInfoSet = kinds(alarms);
  std::string decl, facts;
  char letter = 'a';
  for (long a : alarms) {
    r.AlmInfos.push_back(Korvufm::AlarmInfo_t(1, a));
    decl += std::string("CCorrelateObject ") + letter + ";\n";
    facts += std::string(1, letter) + ".GroupID == 1;\n" + letter + ".AlmId == " + std::to_string(a) + ";\n";
    ++letter;
  }
  if (decl.empty()) {
    decl = "CCorrelateObject a;\n";
    facts = "a.GroupID == 9;\n";
  }
  r.ruleText =
      "RULE tesk_adv_cor_" + std::to_string(id) + "\n{\n" + decl + "FACT\n{\n" + facts + "}\nACT\n{\n}\n}\n";
  return r;
}

}  // namespace fmtest
