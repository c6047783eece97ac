// Loading and unloading rules in one engine: registration, periods, the
// result map and the rule log's copies with their state flipped.
#include "EngineFixture.h"
#include "fm/correlate_engine_vt.h"
#include "host/CorRuleLog.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::AlarmInfo_t;
using Korvufm::CCorrelateEngine;
using Korvufm::CorrelateRule_t;
using ResultMap = std::map<long, std::list<long>>;

namespace {

// The text and AlmInfos are filled separately: registration goes by the text, periods by AlmInfos.
// With good false, the text names a field the rule engine does not know, so it is refused.
CorrelateRule_t rule(long id, long group, long alarm, long period = 60, bool good = true) {
  CorrelateRule_t r;
  r.ruleId = Korvufm::CorRuleID_t(id);
  r.period = period;
  r.AlmInfos = {AlarmInfo_t(group, alarm)};
  const std::string name = "tesk_adv_cor_" + std::to_string(id);
  r.ruleText = "RULE " + name + "\n{\nCCorrelateObject a;\nFACT\n{\na.GroupID == " + std::to_string(group) +
               ";\na.AlmId == " + std::to_string(alarm) + ";\n" + (good ? "" : "a.NoSuchField == 1;\n") +
               "}\nACT\n{\n}\n}\n";
  return r;
}

long smallestPeriod(CCorrelateEngine* e, long group, long alarm) {
  long p = -1;
  return e->isExistAlmInfo(AlarmInfo_t(group, alarm), p) ? p : -1;
}

}  // namespace

class RuleLoading : public fmtest::EngineFixture {
 protected:
  // The rule log is a singleton, so entries and call counts from another test would spoil the
  // checks here.
  void SetUp() override {
    EngineFixture::SetUp();
    Korvufm::CCorRuleLog::Instance()->clear();
  }
};

TEST_F(RuleLoading, AnEmptyListTouchesNothing) {
  ResultMap result;
  EXPECT_EQ(CCorrelateEngine::Instance(0)->LoadRules({}, result), ResultCode::kSuccess);
  EXPECT_TRUE(result.empty());
  // An empty list must not even reach the rule log.
  EXPECT_EQ(Korvufm::CCorRuleLog::Instance()->updateCalls(), 0);
}

// Of three rules, the second is refused and the third has no alarm kinds. Only the refusal counts
// as a failure, so one failed rule out of three gives the partial result.
TEST_F(RuleLoading, PartialFailureIsRecordedAndReachesTheRuleLogAsDisabled) {
  CCorrelateEngine* e = CCorrelateEngine::Instance(0);
  ResultMap result;
  CorrelateRule_t none = rule(3, 1, 300);
  none.AlmInfos.clear();  // registered, without periods
  EXPECT_EQ(e->LoadRules({rule(1, 1, 100), rule(2, 1, 200, 60, false), none}, result),
            ResultCode::kPartlyFailed);
  // The result map is keyed by result code and lists the IDs of the rules that failed with it.
  // Rules that loaded do not appear.
  EXPECT_EQ(result, (ResultMap{{ResultCode::kRuleEngineRefused, {2}}}));
  EXPECT_TRUE(traced("LoadRules, register VT rule part failed! Total: 3, Failed: 1"));
  EXPECT_TRUE(traced("unknown-field"));  // why the rule engine refused it
  auto logged = Korvufm::CCorRuleLog::Instance()->find(2);
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ(logged->state, Korvufm::DISABLE);
  EXPECT_EQ(smallestPeriod(e, 1, 100), 60);
  // A refused rule must leave no period behind, or the engine would claim a kind that none of its
  // rules handles.
  EXPECT_EQ(smallestPeriod(e, 1, 200), -1);
  EXPECT_EQ(smallestPeriod(e, 1, 300), -1);
  EXPECT_EQ(e->LoadRule(rule(1, 1, 100)), ResultCode::kRuleEngineRefused);  // already registered
}

// When the rule log fails as well, only a trace is added: the result and the recorded IDs still
// describe the rules. With two failures out of two, the trace for a partial failure must not
// appear.
TEST_F(RuleLoading, AllFailedAndTheRuleLogFailing) {
  Korvufm::CCorRuleLog::Instance()->setFailUpdates(true);
  ResultMap result;
  EXPECT_EQ(CCorrelateEngine::Instance(0)->LoadRules({rule(1, 1, 100, 60, false), rule(2, 1, 200, 60, false)},
                                                     result),
            ResultCode::kFailed);
  EXPECT_EQ(result[ResultCode::kRuleEngineRefused], (std::list<long>{1, 2}));
  EXPECT_TRUE(traced("LoadRules, Update rule log failed!"));
  EXPECT_FALSE(traced("part failed"));
}

TEST_F(RuleLoading, UnloadingFollowsTheNameInTheTextAndCountsTheWholeResultMap) {
  CCorrelateEngine* e = CCorrelateEngine::Instance(0);
  ResultMap result;
  // Rules 1 and 4 share kind 100 with periods 60 and 30, and the smaller one is reported.
  // Unloading rule 4 must bring 60 back, so the engine cannot keep just the minimum.
  ASSERT_EQ(e->LoadRules({rule(1, 1, 100), rule(2, 1, 200), rule(4, 1, 100, 30)}, result),
            ResultCode::kSuccess);
  EXPECT_EQ(smallestPeriod(e, 1, 100), 30);
  EXPECT_EQ(e->UnloadRules({rule(4, 1, 100, 30)}, result), ResultCode::kSuccess);
  EXPECT_EQ(smallestPeriod(e, 1, 100), 60);

  CorrelateRule_t noText = rule(9, 1, 900);
  noText.ruleText.clear();  // deregistered under the empty name: refused
  // The map already lists rule 77. Together with rule 9, refused below, that makes two IDs for two
  // rules, so the call reports total failure although rule 1 was unloaded.
  ResultMap earlier{{ResultCode::kFailed, {77}}};
  EXPECT_EQ(e->UnloadRules({rule(1, 1, 100), noText}, earlier),
            ResultCode::kFailed);  // 2 IDs recorded for 2 rules
  EXPECT_EQ(earlier[ResultCode::kRuleEngineRefused], (std::list<long>{9}));
  // A rule that could not be unloaded is logged as enabled, the reverse of a failed load.
  EXPECT_EQ(Korvufm::CCorRuleLog::Instance()->find(9)->state, Korvufm::ENABLE);
  EXPECT_EQ(smallestPeriod(e, 1, 100), -1);

  ResultMap fresh;
  // With an empty map only rule 3 is recorded, one ID for two rules, so the failure is partial.
  EXPECT_EQ(e->UnloadRules({rule(2, 1, 200), rule(3, 1, 300)}, fresh),
            ResultCode::kPartlyFailed);  // rule 3 was never loaded
  ASSERT_EQ(e->LoadRule(rule(2, 1, 200)), ResultCode::kSuccess);
  // One ID from before against one rule to unload is enough for total failure. Callers that want
  // the result of a single call have to pass an empty map.
  ResultMap old{{ResultCode::kRuleEngineRefused, {5}}};
  EXPECT_EQ(e->UnloadRules({rule(2, 1, 200)}, old), ResultCode::kFailed);  // earlier failures count too
  // The second unload is refused, which shows that the call above did remove rule 2 despite its
  // result.
  EXPECT_EQ(e->UnloadRule(rule(2, 1, 200)), ResultCode::kRuleEngineRefused);
  EXPECT_EQ(e->UnloadRule(noText), ResultCode::kRuleEngineRefused);
}

TEST_F(RuleLoading, AnEngineSwitchedOff) {
  // The switch is turned off before this test first asks for the engine.
  Korvufm::CCorrelateMaintain::Instance()->setEngineSwitchTag(false);
  CCorrelateEngine* e = CCorrelateEngine::Instance(0);
  ResultMap result;
  EXPECT_EQ(e->LoadRules({rule(1, 1, 100), rule(2, 1, 200)}, result), ResultCode::kFailed);
  // The IDs are filed under the general failure code, not under the rule engine's refusal, because
  // no text was offered to it.
  EXPECT_EQ(result, (ResultMap{{ResultCode::kFailed, {1, 2}}}));
  EXPECT_TRUE(traced("LoadRules, m_engineSwitchTag is false!"));
  ResultMap unload;
  EXPECT_EQ(e->UnloadRules({rule(1, 1, 100)}, unload), ResultCode::kFailed);
  EXPECT_TRUE(traced("UnloadRules, m_engineSwitchTag is false!"));
  EXPECT_EQ(e->LoadRule(rule(1, 1, 100)), ResultCode::kFailed);
  // Unlike the list call above, unloading a single rule reports success while the switch is off.
  EXPECT_EQ(e->UnloadRule(rule(1, 1, 100)), ResultCode::kSuccess);
}
