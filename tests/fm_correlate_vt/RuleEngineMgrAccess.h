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

// A rule as an operator writes it (the inside of its <rule> element), left
// for the manager to translate when it places it.
inline Korvufm::CorrelateRule_t xmlRule(long id, const std::string& inner, long period = 60) {
  Korvufm::CorrelateRule_t r;
  r.ruleId = Korvufm::CorRuleID_t(id);
  r.period = period;
  r.ruleDefine = "<rule id=\"" + std::to_string(id) + "\" period=\"" + std::to_string(period) + "\">" +
                 inner + "</rule>";
  r.convertClassKey();
  return r;
}

// The objects of such a rule: object 1 of kind (1,root), object 2 of kind
// (1,child), on the same NE.
inline std::string rootAndChildOnOneNe(long root, long child) {
  return "<object id=\"1\" group=\"1\" alarm=\"" + std::to_string(root) +
         "\"/><object id=\"2\" group=\"1\" alarm=\"" + std::to_string(child) +
         "\"/><condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>";
}

}  // namespace fmtest
