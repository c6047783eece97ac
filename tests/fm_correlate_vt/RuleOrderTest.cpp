// Rule ordering and grouping: comparing kind sets, the kind index, the order
// in which linked rules are discovered, and sortRules' group-by-group order.
#include <gtest/gtest.h>

#include "RuleEngineMgrAccess.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

using fmtest::kinds;
using Korvufm::CorrelateRule_t;
using Korvufm::CorRuleID_t;
using Korvufm::CRuleEngineMgr;
using Korvufm::RuleEngineMgrTestAccess;
using KindSet = CRuleEngineMgr::KindSet;

namespace {

// A rule whose kinds come only from its definition, as the rule store gives it.
CorrelateRule_t definedRule(long id, std::initializer_list<long> alarms) {
  // almInfoSet stays empty here, so the code under test has to read the kinds out of ruleDefine;
  // definedRule(3, {1, 2}) describes objects 1 and 2, both in group 1, with alarms 1 and 2.
  CorrelateRule_t r;
  r.ruleId = CorRuleID_t(id);
  r.ruleDefine = "<rule id=\"" + std::to_string(id) + "\" period=\"60\">";
  long obj = 1;
  for (long a : alarms)
    r.ruleDefine +=
        "<object id=\"" + std::to_string(obj++) + "\" group=\"1\" alarm=\"" + std::to_string(a) + "\"/>";
  r.ruleDefine += "</rule>";
  return r;
}

std::vector<long> idsOf(const std::list<CorrelateRule_t>& rules) {
  std::vector<long> ids;
  for (const CorrelateRule_t& r : rules) ids.push_back(r.ruleId.getRuleID());
  return ids;
}

CRuleEngineMgr::RuleMap ruleMap(std::initializer_list<CorrelateRule_t> rules) {
  CRuleEngineMgr::RuleMap m;
  for (const CorrelateRule_t& r : rules) m[r.ruleId] = r;
  return m;
}

}  // namespace

// The engine manager is a singleton, so each test rebuilds it with two engines, the smallest count
// at which sortRules does any sorting.
class RuleOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    Korvufm::TraceClient::Instance()->setCapture(true);
    useEngines(2);
  }
  void TearDown() override { CRuleEngineMgr::Destroy(); }
  static void useEngines(long n) {
    // The count is set between Destroy and Instance so that it is in place when the new manager is
    // created.
    CRuleEngineMgr::Destroy();
    Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(n);
    CRuleEngineMgr::Instance();
  }
  static bool traced(const std::string& text) { return Korvufm::TraceClient::Instance()->hasTrace(text); }
};

// The relation is 0 when the sets share nothing or either is empty, 1 when a lies within b or
// equals it, 2 when they overlap in part, and 3 when a holds all of b and more. The output is what
// a has and b lacks: {1, 5, 9} against {5, 7} shares 5, so it gives 2 and {1, 9}.
TEST_F(RuleOrder, DiffSetTellsTheRelationAndTheMissingKinds) {
  struct Case {
    KindSet a, b;
    int relation;
    KindSet out;
  };
  const Case cases[] = {
      {kinds({1, 2}), kinds({2, 3}), 2, kinds({1})},
      {kinds({1, 2, 3}), kinds({2}), 3, kinds({1, 3})},
      {kinds({2}), kinds({1, 2, 3}), 1, {}},
      {{}, kinds({1}), 0, {}},
      {kinds({1}), {}, 0, {}},
      {kinds({1, 2}), kinds({1, 2}), 1, {}},
      {kinds({1, 3}), kinds({2, 4}), 0, kinds({1, 3})},
      {kinds({1, 5, 9}), kinds({5, 7}), 2, kinds({1, 9})},
      {{Korvufm::AlarmInfo_t(2, 1)}, {Korvufm::AlarmInfo_t(1, 1)}, 0, {Korvufm::AlarmInfo_t(2, 1)}},
  };
  for (const Case& c : cases) {
    KindSet out = kinds({77});  // emptied first
    const int relation = RuleEngineMgrTestAccess::diffSet(c.a, c.b, out);
    EXPECT_EQ(relation, c.relation);
    // With relation 0 the output set is not compared, so the out column of those rows carries no
    // expectation.
    if (relation != 0) {
      EXPECT_EQ(out, c.out);
    }
  }
}

TEST_F(RuleOrder, BuildIndexMapsEachKindToTheLowestEngineHoldingIt) {
  // Kind 5 sits in engines 0 and 2 and must map to 0, while kind 7 is held by engine 2 alone.
  CRuleEngineMgr::EngineRuleTable table{{2, ruleMap({fmtest::kindRule(1, {5, 7})})},
                                        {0, ruleMap({fmtest::kindRule(2, {6}), fmtest::kindRule(3, {5})})},
                                        {1, ruleMap({})}};
  // The entry for kind 99 must be gone afterwards: the index is rebuilt, not merged into.
  CRuleEngineMgr::KindIndex index{{Korvufm::AlarmInfo_t(1, 99), 4}};
  RuleEngineMgrTestAccess::buildIndex(table, index);
  EXPECT_EQ(index, (CRuleEngineMgr::KindIndex{{Korvufm::AlarmInfo_t(1, 5), 0},
                                              {Korvufm::AlarmInfo_t(1, 6), 0},
                                              {Korvufm::AlarmInfo_t(1, 7), 2}}));
}

TEST_F(RuleOrder, LinkedRulesAreListedInOrderOfDiscovery) {
  // From seed {1}, kind 1 leads to rules 1 and 4, kind 2 of rule 4 leads to rule 3, and kind 3 of
  // rule 3 leads to rule 2. Rule 5 has no kinds, so no seed reaches it.
  const auto rules =
      ruleMap({fmtest::kindRule(1, {1}), fmtest::kindRule(2, {3}), fmtest::kindRule(3, {2, 3}),
               fmtest::kindRule(4, {1, 2}), fmtest::kindRule(5, {}), fmtest::kindRule(6, {8})});
  struct Case {
    KindSet seed;
    std::vector<long> expected;
  };
  const Case cases[] = {
      {kinds({1}), {1, 4, 3, 2}},
      {kinds({3}), {2, 3, 4, 1}},
      {kinds({8, 9}), {6}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    KindSet seed = c.seed;
    std::list<CorRuleID_t> ids;
    RuleEngineMgrTestAccess::getRuleIDRecursive(seed, rules, ids);
    std::vector<long> got;
    for (const CorRuleID_t& id : ids) got.push_back(id.getRuleID());
    EXPECT_EQ(got, c.expected);
  }
  // The seed grows with what was found; a full list stops at once.
  KindSet seed = kinds({1});
  std::list<CorRuleID_t> ids;
  RuleEngineMgrTestAccess::getRuleIDRecursive(seed, rules, ids);
  EXPECT_EQ(seed, kinds({1, 2, 3}));
  std::list<CorRuleID_t> full{1, 2, 3, 4, 5, 6};
  // Kind 8 matches rule 6, which the list already holds, so a second entry for it would make the
  // size 7.
  KindSet other = kinds({8});
  RuleEngineMgrTestAccess::getRuleIDRecursive(other, rules, full);
  EXPECT_EQ(full.size(), 6u);
}

// Within a group the rules follow discovery from the lowest id. In the last case rule 1 reaches
// rule 4 through kind 1, rule 4 reaches 3 through kind 2, and 3 reaches 2 through kind 3, hence 1,
// 4, 3, 2.
TEST_F(RuleOrder, SortRulesListsGroupsByTheirLowestRuleId) {
  struct Case {
    const char* what;
    std::list<CorrelateRule_t> rules;
    std::vector<long> expected;
  };
  const Case cases[] = {
      {"found through a linking rule",
       {definedRule(1, {1}), definedRule(2, {2}), definedRule(3, {1, 2})},
       {1, 3, 2}},
      {"three groups", {definedRule(3, {3}), definedRule(1, {1}), definedRule(2, {2})}, {1, 2, 3}},
      {"a rule without kinds is a group of its own",
       {definedRule(3, {1}), definedRule(2, {}), definedRule(1, {1}), definedRule(4, {5})},
       {1, 3, 2, 4}},
      {"discovery order within a group",
       {definedRule(4, {1, 2}), definedRule(3, {2, 3}), definedRule(2, {3}), definedRule(1, {1})},
       {1, 4, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::list<CorrelateRule_t> rules = c.rules;
    EXPECT_EQ(CRuleEngineMgr::Instance()->sortRules(rules), ResultCode::kSuccess);
    EXPECT_EQ(idsOf(rules), c.expected);
    for (const CorrelateRule_t& r : rules) EXPECT_FALSE(r.ruleDefine.empty());
  }
  // This comes from the rule without kinds: discovery from an empty set finds no ids, yet the rule
  // still keeps its own place in the result.
  EXPECT_TRUE(traced("VT@CRuleEngineMgr::sortRules getRuleIDRecursive has error is empty."));
  EXPECT_TRUE(traced("VT@CRuleEngineMgr::sortRules all rules has been sorted."));
}

TEST_F(RuleOrder, DuplicateIdsKeepTheOrderButTheRulesAreConverted) {
  // Three rules share two ids, so a list rebuilt by id could not hold them all; the call keeps the
  // given order and still reports success.
  std::list<CorrelateRule_t> rules{definedRule(2, {1}), definedRule(1, {2}), definedRule(2, {2})};
  EXPECT_EQ(CRuleEngineMgr::Instance()->sortRules(rules), ResultCode::kSuccess);
  EXPECT_EQ(idsOf(rules), (std::vector<long>{2, 1, 2}));
  EXPECT_TRUE(traced("VT@CRuleEngineMgr::sortRules sort error, do nothing."));
  EXPECT_EQ(rules.front().almInfoSet, kinds({1}));
}

TEST_F(RuleOrder, OneEngineOrOneRuleIsLeftUntouched) {
  std::list<CorrelateRule_t> single{definedRule(1, {1})};
  EXPECT_EQ(CRuleEngineMgr::Instance()->sortRules(single), ResultCode::kSuccess);
  EXPECT_TRUE(single.front().almInfoSet.empty());

  useEngines(1);
  // Both rules share kind 1 and would come out as 1, 2 if sorted. The early return also precedes
  // the conversion, so almInfoSet stays empty, unlike with duplicate ids.
  std::list<CorrelateRule_t> rules{definedRule(2, {1}), definedRule(1, {1})};
  EXPECT_EQ(CRuleEngineMgr::Instance()->sortRules(rules), ResultCode::kSuccess);
  EXPECT_EQ(idsOf(rules), (std::vector<long>{2, 1}));
  EXPECT_TRUE(rules.front().almInfoSet.empty());
  EXPECT_TRUE(traced("VT@CRuleEngineMgr::sortRules enginenum is 1 or rule size <= 1, do not need sort."));
}
