// The rule model records: kinds and identities as keys, copies, the kinds
// a rule concerns, trace text and the result map.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/CorrelateRule.h"
#include "host/ResultCode.h"

using namespace Korvufm;

namespace {

// Builds rule records as locals in each test and checks what other code needs of them as values:
// an order that agrees with equality so they can be map keys, full copies, and alarm kinds derived
// from the definition text. Assigning ruleDefine does not update the kinds; convertClassKey has to
// be called afterwards. This definition feeds the copy, kind and trace tests, and its three
// objects name only two kinds, since objects 1 and 3 are both (1,200).
const char* const kTwoKindRule =
    "<rule id=\"1001\" period=\"60\">"
    "<object id=\"1\" group=\"1\" alarm=\"200\"/>"
    "<object id=\"2\" group=\"1\" alarm=\"100\"/>"
    "<object id=\"3\" group=\"1\" alarm=\"200\"/>"
    "<action type=\"mask\" object=\"2\"/>"
    "</rule>";

}  // namespace

TEST(RuleModel, AlarmKindsOrderByGroupThenAlarmAndShareAKeyOnlyWhenEqual) {
  struct Case {
    AlarmInfo_t a, b;
    bool less, equal;
  };
  // {1,900} before {2,100} shows that the group decides first. {1,100} against {100,1} would catch
  // a comparison that mixes the two numbers, such as one by sum, and the negative row needs a
  // signed comparison.
  const Case cases[] = {
      {{1, 100}, {1, 100}, false, true}, {{1, 100}, {1, 200}, true, false},
      {{1, 900}, {2, 100}, true, false}, {{2, 100}, {1, 900}, false, false},
      {{-1, 5}, {0, -7}, true, false},   {{1, 100}, {100, 1}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a.groupId) + "/" + std::to_string(c.a.alarmId) + " vs " +
                 std::to_string(c.b.groupId) + "/" + std::to_string(c.b.alarmId));
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.a == c.b, c.equal);
    // Equivalent under < exactly when ==, as map keys need.
    EXPECT_EQ(!(c.a < c.b) && !(c.b < c.a), c.equal);
    // Equal kinds make the second write land in the first entry, so the size stays 1; otherwise it
    // becomes 2.
    std::map<AlarmInfo_t, int> keys{{c.a, 1}};
    keys[c.b] = 2;
    EXPECT_EQ(keys.size(), c.equal ? 1u : 2u);
  }
}

TEST(RuleModel, RuleIdentitiesOrderByNumberAndTraceAsRuleOfNumber) {
  EXPECT_TRUE(CorRuleID_t(5) < CorRuleID_t(1001));
  EXPECT_FALSE(CorRuleID_t(1001) < CorRuleID_t(1001));
  EXPECT_TRUE(CorRuleID_t(1001) == CorRuleID_t(1001));
  EXPECT_FALSE(CorRuleID_t(1001) == CorRuleID_t(1002));
  EXPECT_EQ(CorRuleID_t(1001).getTraceRuleID(), "rule(1001)");
  EXPECT_EQ(CorRuleID_t().getRuleID(), 0);

  std::map<CorRuleID_t, CorrelateRule_t> byId;
  CorrelateRule_t rule;
  rule.ruleId = 7;
  byId[rule.ruleId] = rule;
  // The equal key finds the stored copy instead of inserting a second one, and only that copy gets
  // the period.
  byId[CorRuleID_t(7)].period = 30;
  EXPECT_EQ(byId.size(), 1u);
  EXPECT_EQ(byId.begin()->second.period, 30);
}

TEST(RuleModel, ACopyCarriesEveryMember) {
  CorrelateRule_t rule;
  // The default is pinned here, so DISABLE below is known to differ from it and a copy that
  // dropped the state would show.
  EXPECT_EQ(rule.state, ENABLE);
  rule.ruleId = 1001;
  rule.ruleName = "name";
  rule.ruleDefine = kTwoKindRule;
  rule.AlmInfos = {{1, 200}, {1, 100}, {1, 200}};
  rule.period = 60;
  rule.state = DISABLE;
  rule.reserved1 = 'x';
  rule.priority = 5;
  rule.ruleText = "RULE tesk_adv_cor_1001\n";
  rule.reserved2 = 'y';
  rule.almInfoSet = {{1, 100}, {1, 200}};

  CorrelateRule_t assigned;
  assigned = rule;
  // Covers copy construction and assignment alike. A member added to the record needs a value
  // above and a line below to be covered.
  for (const CorrelateRule_t& copy : {CorrelateRule_t(rule), assigned}) {
    EXPECT_EQ(copy.ruleId, rule.ruleId);
    EXPECT_EQ(copy.ruleName, rule.ruleName);
    EXPECT_EQ(copy.ruleDefine, rule.ruleDefine);
    EXPECT_EQ(copy.AlmInfos, rule.AlmInfos);
    EXPECT_EQ(copy.period, rule.period);
    EXPECT_EQ(copy.state, rule.state);
    EXPECT_EQ(copy.reserved1, rule.reserved1);
    EXPECT_EQ(copy.priority, rule.priority);
    EXPECT_EQ(copy.ruleText, rule.ruleText);
    EXPECT_EQ(copy.reserved2, rule.reserved2);
    EXPECT_EQ(copy.almInfoSet, rule.almInfoSet);
  }
}

TEST(RuleModel, ConvertClassKeyCollectsTheKindsOfTheDefinitionsObjects) {
  CorrelateRule_t rule;
  rule.ruleDefine = kTwoKindRule;
  rule.AlmInfos = {{9, 9}};  // not the source of the kinds
  rule.convertClassKey();
  EXPECT_EQ(rule.almInfoSet, (std::set<AlarmInfo_t>{{1, 100}, {1, 200}}));

  // A definition that cannot be read leaves no kinds, not the old ones.
  for (const char* broken :
       {"", "<rule", "<other/>", "<rule><object id=\"1\" group=\"x\" alarm=\"1\"/></rule>"}) {
    SCOPED_TRACE(broken);
    // The copy starts with the two kinds found above, so an empty set afterwards proves they were
    // cleared.
    CorrelateRule_t copy = rule;
    copy.ruleDefine = broken;
    copy.convertClassKey();
    EXPECT_TRUE(copy.almInfoSet.empty());
  }
}

TEST(RuleModel, ToStringNamesIdNamePeriodStateAndKinds) {
  CorrelateRule_t rule;
  rule.ruleId = 1001;
  rule.ruleName = "name";
  rule.period = 60;
  rule.ruleDefine = kTwoKindRule;
  // Before convertClassKey the list of kinds is empty, yet the text still ends in "kinds " with
  // its blank. The untouched default state, ENABLE, prints as 1.
  EXPECT_EQ(rule.toString(), "rule 1001 'name' period 60 state 1 kinds ");
  rule.convertClassKey();
  EXPECT_EQ(rule.toString(), "rule 1001 'name' period 60 state 1 kinds (1,100)(1,200)");
}

TEST(RuleModel, RecordResultAppendsUnderItsCodeInOrder) {
  RuleResultMap result;
  recordResult(result, ResultCode::kFailed, 3);
  recordResult(result, ResultCode::kRuleEngineRefused, 1);
  recordResult(result, ResultCode::kFailed, 2);
  recordResult(result, ResultCode::kFailed, 3);
  // Repeats are kept and nothing is sorted: 3, 2, 3 in the order of the calls.
  EXPECT_EQ(result, (RuleResultMap{{ResultCode::kFailed, {3, 2, 3}}, {ResultCode::kRuleEngineRefused, {1}}}));
}
