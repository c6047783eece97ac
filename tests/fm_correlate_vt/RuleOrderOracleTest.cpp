// The grouping order against the oracle: a copy of the first, cubic sortRules
// and getRuleIDRecursive kept here, run beside the manager's on generated rule
// sets whose groups chain through shared alarm kinds, and on the hand-made cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RuleEngineMgrAccess.h"
#include "SweepSize.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::AlarmInfo_t;
using Korvufm::CorrelateRule_t;
using Korvufm::CorRuleID_t;
using Korvufm::CRuleEngineMgr;
using Korvufm::RuleEngineMgrTestAccess;
using KindSet = CRuleEngineMgr::KindSet;
using RuleMap = CRuleEngineMgr::RuleMap;

namespace reference_cubic {

// The manager's order as it was first written: each round walks every rule to
// append the first one not yet listed that shares a kind with the collection.
int diffSet(const KindSet& a, const KindSet& b, KindSet& out) {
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

void getRuleIDRecursive(KindSet& kinds, const RuleMap& rules, std::list<CorRuleID_t>& ids) {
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

// sortRules with more than one engine, without its traces.
void sortRules(std::list<CorrelateRule_t>& rules) {
  if (rules.size() < 2) return;
  RuleMap working;
  for (CorrelateRule_t& rule : rules) {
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
  if (sorted.size() == rules.size()) rules.swap(sorted);
}

}  // namespace reference_cubic

namespace {

// A rule as the rule store gives it: kinds only in its definition.
CorrelateRule_t definedRule(long id, const std::vector<AlarmInfo_t>& kinds) {
  CorrelateRule_t r;
  r.ruleId = CorRuleID_t(id);
  r.ruleDefine = "<rule id=\"" + std::to_string(id) + "\" period=\"60\">";
  long obj = 1;
  for (const AlarmInfo_t& k : kinds) {
    r.ruleDefine += "<object id=\"" + std::to_string(obj++) + "\" group=\"" + std::to_string(k.groupId) +
                    "\" alarm=\"" + std::to_string(k.alarmId) + "\"/>";
  }
  r.ruleDefine += "</rule>";
  return r;
}

std::vector<AlarmInfo_t> group1(std::initializer_list<long> alarms) {
  std::vector<AlarmInfo_t> kinds;
  for (long a : alarms) kinds.emplace_back(1, a);
  return kinds;
}

// How a generated rule set shares its kinds.
struct Shape {
  const char* what;
  long rules;
  long kindPool;  // kinds drawn from this many (two alarm groups); small pools share much
  long maxKinds;  // 0 to maxKinds kinds a rule
  long chainRun;  // if not 0: most rules also link two neighbours of a chain of kinds cut every
                  // chainRun kinds, so a group is found link by link, deep in the ID order
};

// Rule IDs shuffled in list order, with gaps; kinds drawn from the pool.
std::list<CorrelateRule_t> generate(const Shape& shape, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<long> ids(static_cast<std::size_t>(shape.rules));
  std::iota(ids.begin(), ids.end(), 1);
  for (long& id : ids) id = id * 3 + static_cast<long>(random() % 3);
  std::shuffle(ids.begin(), ids.end(), random);
  std::uniform_int_distribution<long> kindCount(0, shape.maxKinds), kind(0, shape.kindPool - 1);
  std::list<CorrelateRule_t> rules;
  for (long id : ids) {
    std::vector<AlarmInfo_t> kinds;
    for (long n = kindCount(random); n > 0; --n) {
      const long k = kind(random);
      kinds.emplace_back(1 + k % 2, 100 + k / 2);
    }
    if (shape.chainRun != 0 && random() % 4 != 0) {
      const long run = static_cast<long>(random() % static_cast<unsigned>(shape.rules / shape.chainRun + 1));
      const long link =
          run * (shape.chainRun + 1) + static_cast<long>(random() % static_cast<unsigned>(shape.chainRun));
      kinds.emplace_back(3, link);
      kinds.emplace_back(3, link + 1);
    }
    rules.push_back(definedRule(id, kinds));
  }
  return rules;
}

// Where two orders first differ (rule ID and kinds), or -1.
long firstDifference(const std::list<CorrelateRule_t>& a, const std::list<CorrelateRule_t>& b) {
  long at = 0;
  for (auto x = a.begin(), y = b.begin(); x != a.end() && y != b.end(); ++x, ++y, ++at) {
    if (!(x->ruleId == y->ruleId) || x->almInfoSet != y->almInfoSet) return at;
  }
  return a.size() == b.size() ? -1 : at;
}

RuleMap ruleMap(const std::list<CorrelateRule_t>& rules) {
  RuleMap m;
  for (CorrelateRule_t r : rules) {
    r.convertClassKey();
    m[r.ruleId] = r;
  }
  return m;
}

}  // namespace

class RuleOrderOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    Korvufm::TraceClient::Instance()->setLevel(5);  // thousands of per-rule lines say nothing here
    Korvufm::TraceClient::Instance()->setOutputNone();
    CRuleEngineMgr::Destroy();
    Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(5);
    CRuleEngineMgr::Instance();
  }
  void TearDown() override {
    CRuleEngineMgr::Destroy();
    Korvufm::TraceClient::Instance()->resetForTests();
  }

  static void expectSameOrder(const std::list<CorrelateRule_t>& given) {
    std::list<CorrelateRule_t> ours = given, oracle = given;
    EXPECT_EQ(CRuleEngineMgr::Instance()->sortRules(ours), ResultCode::kSuccess);
    reference_cubic::sortRules(oracle);
    ASSERT_EQ(ours.size(), given.size());
    const long at = firstDifference(ours, oracle);
    EXPECT_EQ(at, -1) << "rule " << std::next(ours.begin(), std::max(at, 0L))->ruleId.getRuleID()
                      << " where the reference has "
                      << std::next(oracle.begin(), std::max(at, 0L))->ruleId.getRuleID();
  }
};

TEST_F(RuleOrderOracle, GeneratedRuleSetsSortAsTheReferenceDoes) {
  const Shape shapes[] = {
      {"100 rules, little sharing", 100, 400, 3, 0},      {"100 rules, much sharing", 100, 40, 4, 0},
      {"100 rules, long chains", 100, 300, 2, 100},       {"1,000 rules, little sharing", 1000, 4000, 3, 0},
      {"1,000 rules, groups of a few", 1000, 2500, 2, 0}, {"1,000 rules, chains", 1000, 4000, 2, 60},
  };
  const unsigned seeds[] = {1u, 7u, 42u};
  for (const Shape& shape : shapes) {
    for (unsigned s = 0; s < fmc_test::sweepSize(3); ++s) {  // every shape, under a sanitizer with one seed
      const unsigned seed = seeds[s];
      SCOPED_TRACE(std::string(shape.what) + ", seed " + std::to_string(seed));
      expectSameOrder(generate(shape, seed));
    }
  }
}

TEST_F(RuleOrderOracle, HandMadeCasesAndDuplicatesSortAsTheReferenceDoes) {
  using R = std::list<CorrelateRule_t>;
  const R cases[] = {
      {definedRule(1, group1({1})), definedRule(2, group1({2})), definedRule(3, group1({1, 2}))},
      {definedRule(3, group1({3})), definedRule(1, group1({1})), definedRule(2, group1({2}))},
      {definedRule(3, group1({1})), definedRule(2, {}), definedRule(1, group1({1})),
       definedRule(4, group1({5}))},
      {definedRule(4, group1({1, 2})), definedRule(3, group1({2, 3})), definedRule(2, group1({3})),
       definedRule(1, group1({1}))},
      {definedRule(2, group1({1})), definedRule(1, group1({2})), definedRule(2, group1({2}))},
      {definedRule(5, {}), definedRule(4, {})},
  };
  for (const R& rules : cases) expectSameOrder(rules);
}

TEST_F(RuleOrderOracle, LinkedRulesAreDiscoveredAsTheReferenceDoes) {
  const RuleMap rules = ruleMap(generate({"chains", 300, 600, 2, 40}, 5));
  std::mt19937 random(9);
  std::vector<CorRuleID_t> ids;
  for (const auto& entry : rules) ids.push_back(entry.first);
  for (int round = 0; round < 24; ++round) {
    // A seed of a few kinds, some held by no rule; some IDs listed before the call.
    KindSet seed;
    for (int n = round % 4; n > 0; --n) seed.insert(AlarmInfo_t(1 + random() % 3, 100 + random() % 250));
    std::list<CorRuleID_t> listed;
    for (int n = round % 3; n > 0; --n) listed.push_back(ids[random() % ids.size()]);
    KindSet ourKinds = seed, oracleKinds = seed;
    std::list<CorRuleID_t> ours = listed, oracle = listed;
    RuleEngineMgrTestAccess::getRuleIDRecursive(ourKinds, rules, ours);
    reference_cubic::getRuleIDRecursive(oracleKinds, rules, oracle);
    EXPECT_EQ(ours, oracle) << round;
    EXPECT_EQ(ourKinds, oracleKinds) << round;
  }
  // A list that already holds as many IDs as there are rules stops at once.
  std::list<CorRuleID_t> full(rules.size(), CorRuleID_t(-1));
  KindSet seed{AlarmInfo_t(3, 1)};
  RuleEngineMgrTestAccess::getRuleIDRecursive(seed, rules, full);
  EXPECT_EQ(full.size(), rules.size());
  EXPECT_EQ(seed, (KindSet{AlarmInfo_t(3, 1)}));
}
