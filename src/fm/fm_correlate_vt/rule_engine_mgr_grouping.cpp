// The rule engine manager's grouping: set operations over alarm kinds that find
// rules related through shared kinds, and sortRules, which lists rules group by group.
#include <functional>
#include <queue>
#include <vector>

#include "fm/rule_engine_mgr.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

// The rules of a map in ascending rule ID and, per alarm kind, the rules that
// hold it: linked rules are found through their kinds, each rule and kind
// looked at once, instead of walking every rule for every rule found.
class RuleLinks {
 public:
  // Rules whose IDs are in `listed` are never found.
  RuleLinks(const CRuleEngineMgr::RuleMap& rules, const std::set<CorRuleID_t>& listed) {
    m_vecRules.reserve(rules.size());
    for (const auto& entry : rules) {
      const std::size_t at = m_vecRules.size();
      m_vecRules.push_back(&entry);
      m_vecQueued.push_back(listed.count(entry.first) != 0);
      for (const AlarmInfo_t& kind : entry.second.almInfoSet) m_mapHolders[kind].push_back(at);
    }
  }

  std::size_t size() const { return m_vecRules.size(); }
  // Listed, or found by a discovery (which, without a limit, finds all it queues).
  bool found(std::size_t at) const { return m_vecQueued[at]; }
  const CRuleEngineMgr::RuleMap::value_type& rule(std::size_t at) const { return *m_vecRules[at]; }

  // Appends to `order`, at most `limit` of them, the rules not found before
  // that share a kind with `kinds`, the kinds of each rule appended joining
  // `kinds`: the lowest rule ID first each time, so the order of discovery
  // is that of a walk over all rules in ID order after each rule found.
  void discover(CRuleEngineMgr::KindSet& kinds, std::size_t limit, std::vector<std::size_t>& order) {
    // Every rule sharing a kind with the collection, lowest position on top;
    // the collection only grows, so a rule once linked stays linked.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<std::size_t>> linked;
    auto link = [this, &linked](const AlarmInfo_t& kind) {
      auto holders = m_mapHolders.find(kind);
      if (holders == m_mapHolders.end()) return;
      for (std::size_t at : holders->second) {
        if (m_vecQueued[at]) continue;
        m_vecQueued[at] = true;
        linked.push(at);
      }
      m_mapHolders.erase(holders);  // all its rules are queued or found now
    };
    for (const AlarmInfo_t& kind : kinds) link(kind);
    std::size_t taken = 0;
    while (!linked.empty() && taken < limit) {
      const std::size_t at = linked.top();
      linked.pop();
      order.push_back(at);
      ++taken;
      for (const AlarmInfo_t& kind : m_vecRules[at]->second.almInfoSet) {
        if (kinds.insert(kind).second) link(kind);
      }
    }
  }

 private:
  std::vector<const CRuleEngineMgr::RuleMap::value_type*> m_vecRules;
  std::vector<bool> m_vecQueued;  // found, listed before, or waiting in a discovery
  std::map<AlarmInfo_t, std::vector<std::size_t>> m_mapHolders;
};

}  // namespace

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

int CRuleEngineMgr::relationToEngine(long engine, const KindSet& kinds, KindSet& missing) const {
  missing.clear();
  auto held = m_mapKindCounts.find(engine);
  if (kinds.empty() || held == m_mapKindCounts.end() || held->second.empty()) return 0;
  std::size_t common = 0;
  for (const AlarmInfo_t& kind : kinds) {
    if (held->second.count(kind)) {
      ++common;
    } else {
      missing.insert(kind);
    }
  }
  if (common == 0) return 0;
  return common == kinds.size() ? 1 : 2;
}

void CRuleEngineMgr::countKinds(long engine, const KindSet& kinds, long delta) {
  std::map<AlarmInfo_t, long>& counts = m_mapKindCounts[engine];
  for (const AlarmInfo_t& kind : kinds) {
    auto count = counts.emplace(kind, 0).first;
    count->second += delta;
    if (count->second <= 0) counts.erase(count);
  }
}

void CRuleEngineMgr::recountKinds() {
  m_mapKindCounts.clear();
  for (const auto& engine : m_mapEngineRules) {
    for (const auto& entry : engine.second) countKinds(engine.first, entry.second.almInfoSet, +1);
  }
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

void CRuleEngineMgr::getRuleIDRecursive(KindSet& kinds, const RuleMap& rules,
                                        std::list<CorRuleID_t>& ids) const {
  if (ids.size() >= rules.size()) return;
  RuleLinks links(rules, std::set<CorRuleID_t>(ids.begin(), ids.end()));
  std::vector<std::size_t> order;
  links.discover(kinds, rules.size() - ids.size(), order);
  for (std::size_t at : order) ids.push_back(links.rule(at).first);
}

int CRuleEngineMgr::sortRules(std::list<CorrelateRule_t>& rules) const {
  if (m_lEngineNum == 1 || rules.size() < 2) {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules enginenum is 1 or rule size <= 1, do not need sort.");
    return ResultCode::kSuccess;
  }
  RuleMap working;
  for (CorrelateRule_t& rule : rules) {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules oldRuleId:%s.", rule.toString().c_str());
    rule.convertClassKey();
    working[rule.ruleId] = rule;
  }

  // Groups never share a kind, so one index serves every group: the lowest
  // rule not yet listed opens the next group.
  std::list<CorrelateRule_t> sorted;
  RuleLinks links(working, {});
  std::vector<std::size_t> group;
  for (std::size_t first = 0; first < links.size(); ++first) {
    if (links.found(first)) continue;
    KindSet seed = links.rule(first).second.almInfoSet;
    group.clear();
    links.discover(seed, links.size(), group);
    if (group.empty()) {
      FM_TRACE(5, 16, "VT@CRuleEngineMgr::sortRules getRuleIDRecursive has error is empty.");
      sorted.push_back(links.rule(first).second);
      continue;
    }
    for (std::size_t at : group) sorted.push_back(links.rule(at).second);
  }

  if (sorted.size() == rules.size()) {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules all rules has been sorted.");
    rules.swap(sorted);
  } else {
    FM_TRACE(3, 16, "VT@CRuleEngineMgr::sortRules sort error, do nothing.");
  }
  return ResultCode::kSuccess;
}

}  // namespace Korvufm
