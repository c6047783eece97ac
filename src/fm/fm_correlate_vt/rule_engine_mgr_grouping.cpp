// The rule engine manager's grouping: set operations over alarm kinds that find
// rules related through shared kinds, and sortRules, which lists rules group by group.
#include "fm/rule_engine_mgr.h"

#include <algorithm>

#include "host/Trace.h"

namespace Korvufm {

int CRuleEngineMgr::diffSet(const KindSet& a, const KindSet& b, KindSet& out) const {
  out.clear();
  if (a.empty() || b.empty()) return 0;
  std::size_t common = 0;
  auto inA = a.begin();
  auto inB = b.begin();
  while (inA != a.end() && inB != b.end()) {
    if (*inA == *inB) {
      ++inA;
      ++inB;
      ++common;
    } else if (*inA < *inB) {
      out.insert(*inA);
      ++inA;
    } else {
      ++inB;
    }
  }
  if (common == 0) return 0;
  if (common == a.size()) return 1;
  out.insert(inA, a.end());
  return common == b.size() ? 3 : 2;
}

void CRuleEngineMgr::getGroupIDByRule(const RuleMap& rules, KindSet& out) const {
  out.clear();
  for (const auto& entry : rules) out.insert(entry.second.almInfoSet.begin(), entry.second.almInfoSet.end());
}

void CRuleEngineMgr::buildIndex(const EngineRuleTable& table, KindIndex& index) const {
  index.clear();
  for (const auto& engine : table) {
    for (const auto& entry : engine.second) {
      for (const AlarmInfo_t& kind : entry.second.almInfoSet) index.emplace(kind, engine.first);
    }
  }
}

void CRuleEngineMgr::getRuleIDRecursive(KindSet& kinds, const RuleMap& rules, std::list<CorRuleID_t>& ids) const {
  // Each round appends the first unlisted rule sharing a kind with the
  // collection; the list is therefore in order of discovery.
  bool grown = true;
  while (grown && ids.size() < rules.size()) {
    grown = false;
    for (const auto& entry : rules) {
      if (std::find(ids.begin(), ids.end(), entry.first) != ids.end()) continue;
      KindSet unused;
      if (diffSet(kinds, entry.second.almInfoSet, unused) == 0) continue;
      ids.push_back(entry.first);
      kinds.insert(entry.second.almInfoSet.begin(), entry.second.almInfoSet.end());
      grown = true;
      break;
    }
  }
}

int CRuleEngineMgr::sortRules(std::list<CorrelateRule_t>& rules) const {
  if (m_lEngineNum == 1 || rules.size() < 2) {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules enginenum is 1 or rule size <= 1, do not need sort.");
    return 33000;
  }
  RuleMap working;
  for (CorrelateRule_t& rule : rules) {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules oldRuleId:%s.", rule.toString().c_str());
    rule.convertClassKey();
    working[rule.ruleId] = rule;
  }

  std::list<CorrelateRule_t> sorted;
  while (!working.empty()) {
    const CorrelateRule_t& first = working.begin()->second;
    KindSet seed = first.almInfoSet;
    std::list<CorRuleID_t> group;
    getRuleIDRecursive(seed, working, group);
    if (group.empty()) {
      FM_TRACE(5, 16, "VT@CRuleEngineMgr::sortRules getRuleIDRecursive has error is empty.");
      sorted.push_back(first);
      working.erase(working.begin());
      continue;
    }
    for (const CorRuleID_t& id : group) {
      auto found = working.find(id);
      sorted.push_back(found->second);
      working.erase(found);
    }
  }

  if (sorted.size() == rules.size()) {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules all rules has been sorted.");
    rules.swap(sorted);
  } else {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules sort error, do nothing.");
  }
  return 33000;
}

}  // namespace Korvufm
