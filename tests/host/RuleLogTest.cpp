// The rule log: the text form of kind lists and the newest copy of each rule.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/CorRuleLog.h"
#include "host/ResultCode.h"

using namespace Korvufm;

namespace {

// Sets only the ID, the state and the text; the other members keep what the default constructor
// gives them.
CorrelateRule_t makeRule(long id, char state, const std::string& text = "") {
  CorrelateRule_t rule;
  rule.ruleId = id;
  rule.state = state;
  rule.ruleText = text;
  return rule;
}

// The log is a single instance shared by all tests. clear() empties it, sets the call count back
// to zero and ends simulated failures, so a test that stops early cannot disturb the next one.
class RuleLogTest : public ::testing::Test {
 protected:
  void SetUp() override { CCorRuleLog::Instance()->clear(); }
  void TearDown() override { CCorRuleLog::Instance()->clear(); }
  CCorRuleLog& log() { return *CCorRuleLog::Instance(); }
};

}  // namespace

TEST_F(RuleLogTest, KindListsReadGroupDashAlarmJoinedBySemicolons) {
  struct Case {
    std::list<AlarmInfo_t> kinds;
    const char* text;
  };
  // In the last case the second dash of "--" is a minus sign, so the text cannot be taken apart by
  // splitting at every dash. The smallest int is written as -2147483647 - 1 because 2147483648
  // itself does not fit an int.
  const Case cases[] = {
      {{}, ""},
      {{{1, 100}}, "1-100"},
      {{{1, 100}, {1, 200}}, "1-100;1-200"},
      {{{1, 200}, {1, 100}, {1, 200}}, "1-200;1-100;1-200"},  // list order, duplicates kept
      {{{-2, 0}, {2147483647, -2147483647 - 1}}, "-2-0;2147483647--2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(log().convertAlmInfo2String(c.kinds), c.text);
}

TEST_F(RuleLogTest, UpdateRulesKeepsTheNewestCopyOfEachRule) {
  std::list<CorrelateRule_t> removed;
  RuleResultMap result;
  // Given as 2, then 1; rules() returns them ordered by ID, as the checks on held[0] and held[1]
  // expect.
  std::list<CorrelateRule_t> first{makeRule(2, ENABLE, "two"), makeRule(1, ENABLE, "one")};
  EXPECT_EQ(log().UpdateRules(first, removed, result), ResultCode::kSuccess);

  // A later update, and within one list the later rule, wins.
  std::list<CorrelateRule_t> second{makeRule(1, DISABLE, "one, newer"), makeRule(1, DISABLE, "one, newest")};
  EXPECT_EQ(log().UpdateRules(second, removed, result), ResultCode::kSuccess);
  // A successful update adds nothing to the result map, which gathers entries for failed rules.
  EXPECT_TRUE(result.empty());

  const std::vector<CorrelateRule_t> held = log().rules();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].ruleId, CorRuleID_t(1));
  EXPECT_EQ(held[0].state, DISABLE);
  EXPECT_EQ(held[0].ruleText, "one, newest");
  EXPECT_EQ(held[1].ruleId, CorRuleID_t(2));
  EXPECT_EQ(held[1].state, ENABLE);
  ASSERT_TRUE(log().find(2).has_value());
  EXPECT_FALSE(log().find(3).has_value());

  // The second list drops rules by ID; the caller's lists are left alone.
  std::list<CorrelateRule_t> none;
  // Only the ID decides what is dropped: this copy of rule 2 has no text and still removes the
  // held one. Rule 9 is not held, and dropping it is no error.
  std::list<CorrelateRule_t> drop{makeRule(2, ENABLE), makeRule(9, ENABLE)};
  EXPECT_EQ(log().UpdateRules(none, drop, result), ResultCode::kSuccess);
  EXPECT_FALSE(log().find(2).has_value());
  EXPECT_TRUE(log().find(1).has_value());
  EXPECT_EQ(drop.size(), 2u);
  EXPECT_EQ(log().updateCalls(), 3);
}

TEST_F(RuleLogTest, FailingUpdatesRecordEveryRuleAndChangeNothing) {
  std::list<CorrelateRule_t> none;
  std::list<CorrelateRule_t> rules{makeRule(1, ENABLE)};
  RuleResultMap result;
  // Puts rule 1 in the log as ENABLE, the state that the failed update below must leave alone.
  log().UpdateRules(rules, none, result);

  log().setFailUpdates(true);
  std::list<CorrelateRule_t> changed{makeRule(1, DISABLE), makeRule(2, DISABLE)};
  std::list<CorrelateRule_t> drop{makeRule(1, ENABLE)};
  EXPECT_EQ(log().UpdateRules(changed, drop, result), ResultCode::kFailed);
  // The IDs of the changed rules come first, then those to be dropped: 1 and 2, then 1 again. Rule
  // 1 is listed twice because it was in both lists.
  EXPECT_EQ(result, (RuleResultMap{{ResultCode::kFailed, {1, 2, 1}}}));
  // Rule 2 was not added and rule 1 neither changed nor dropped.
  ASSERT_EQ(log().rules().size(), 1u);
  EXPECT_EQ(log().find(1)->state, ENABLE);

  log().clear();
  EXPECT_TRUE(log().rules().empty());
  EXPECT_EQ(log().updateCalls(), 0);
  result.clear();
  EXPECT_EQ(log().UpdateRules(changed, none, result), ResultCode::kSuccess);  // clear() also ends the failing
  EXPECT_TRUE(result.empty());
}

TEST_F(RuleLogTest, ConcurrentUpdatesKeepOneCopyPerRule) {
  constexpr int kThreads = 8, kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Every thread writes rule 0 and one rule of its own.
        std::list<CorrelateRule_t> rules{makeRule(0, i % 2 ? ENABLE : DISABLE), makeRule(t + 1, ENABLE)};
        std::list<CorrelateRule_t> none;
        RuleResultMap result;
        log().UpdateRules(rules, none, result);
        // The results are not used; these calls make reads run against the other threads' updates.
        log().find(0);
        log().rules();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // Rule 0 is shared and the threads own rules 1 to 8, which makes 9 however often each was
  // written.
  EXPECT_EQ(log().rules().size(), static_cast<std::size_t>(kThreads + 1));
  EXPECT_EQ(log().find(0)->state, ENABLE);  // every thread's last round writes ENABLE
  // 8 threads with 100 rounds make 800 calls; a lower number would mean that counts were lost
  // between threads.
  EXPECT_EQ(log().updateCalls(), kThreads * kRounds);
}
