// Rule periods: a multiset per alarm kind; ClassifyAlarms keeps the alarms
// of kinds with a non-zero longest period and stamps that period on them.
#include <limits>
#include <type_traits>

#include "EngineFixture.h"
#include "fm/correlate_engine_vt.h"
#include "host/AlarmServices.h"
#include "host/CorRuleLog.h"
#include "host/ResultCode.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateEngine;

// An alarm kind is never made of one number by accident: addRulePeriod(100, 60)
// would file the period under kind (100, 0).
static_assert(!std::is_convertible_v<long, AlarmInfo_t>);
static_assert(
    !std::is_invocable_v<decltype(&CCorrelateEngine::addRulePeriod), CCorrelateEngine&, long, long>);
static_assert(
    std::is_invocable_v<decltype(&CCorrelateEngine::addRulePeriod), CCorrelateEngine&, AlarmInfo_t, long>);
static_assert(std::is_default_constructible_v<AlarmInfo_t> && std::is_constructible_v<AlarmInfo_t, long>);
namespace {
[[maybe_unused]] AlarmInfo_t bracedKind() { return {1, 100}; }  // both numbers, braced, still work
}  // namespace

class RulePeriods : public fmtest::EngineFixture {
 protected:
  static AlmHandle alarm(long group, long id, std::int8_t kind = Korvufm::ALM_KIND_FAULT) {
    AlmHandle a = Korvufm::makeAlarm();
    a->setGroupId(static_cast<std::int32_t>(group));
    a->lAlarmId = static_cast<std::int32_t>(id);
    a->cRecordType = kind;
    return a;
  }
  // The ack-operator stamp of one alarm of kind `k` after ClassifyAlarms, or -1 if handed back.
  static long classify(CCorrelateEngine* engine, const AlarmInfo_t& k) {
    AlmList analysable{alarm(k.groupId, k.alarmId)}, handedBack;
    engine->ClassifyAlarms(analysable, handedBack);
    return analysable.empty() ? -1 : analysable.front()->getAckOperator();
  }
};

TEST_F(RulePeriods, MultisetPerKind) {
  const AlarmInfo_t k(1, 100);
  struct Step {
    char op;  // '+' add, '-' delete
    long period;
    long stamp;     // after the step: ClassifyAlarms' stamp, -1 handed back
    long smallest;  // isExistAlmInfo's answer, -1 false
    const char* trace;
  };
  const Step steps[] = {
      {'+', 60, 60, 60, nullptr},
      {'+', 60, 60, 60, nullptr},
      {'-', 60, 60, 60, "alarm(1, 100) with period 60 erased."},
      {'-', 30, 60, 60, "alarm(1, 100) with period 30 doesn't exist!"},
      {'+', 30, 60, 30, nullptr},
      {'-', 60, 30, 30, nullptr},
      {'-', 30, -1, -1, nullptr},
      {'-', 30, -1, -1, "alarm(1, 100) not exists!"},
      {'+', 0, -1, 0, nullptr},
      {'+', 45, 45, 0, nullptr},
  };
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  engine->addRulePeriod(AlarmInfo_t(9, 9), 10);  // another kind, so the table is never empty
  int n = 0;
  for (const Step& s : steps) {
    Korvufm::TraceClient::Instance()->clearCapture();
    if (s.op == '+') {
      engine->addRulePeriod(k, s.period);
    } else {
      engine->delRulePeriod(k, s.period);
    }
    EXPECT_EQ(classify(engine, k), s.stamp) << "step " << n;
    long smallest = -1;
    EXPECT_EQ(engine->isExistAlmInfo(k, smallest), s.smallest >= 0) << "step " << n;
    EXPECT_EQ(smallest, s.smallest) << "step " << n;
    if (s.trace) {
      EXPECT_TRUE(traced(s.trace)) << "step " << n;
    }
    ++n;
  }
}

TEST_F(RulePeriods, MapsAddAndRemovePairByPair) {
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  std::multimap<AlarmInfo_t, long> none;
  engine->addRulePeriodMap(none);
  long p = 0;
  EXPECT_FALSE(engine->isExistAlmInfo(AlarmInfo_t(1, 1), p));
  std::multimap<AlarmInfo_t, long> rule{
      {AlarmInfo_t(1, 1), 60}, {AlarmInfo_t(1, 2), 60}, {AlarmInfo_t(1, 1), 60}};
  engine->addRulePeriodMap(rule);
  engine->delRulePeriod(AlarmInfo_t(1, 1), 60);
  EXPECT_TRUE(engine->isExistAlmInfo(AlarmInfo_t(1, 1), p));
  engine->delRulePeriodMap(rule);
  EXPECT_FALSE(engine->isExistAlmInfo(AlarmInfo_t(1, 2), p));
  EXPECT_TRUE(traced("alarm(1, 1) not exists!"));
}

TEST_F(RulePeriods, WhatClassifyHandsBack) {
  Korvufm::CAlmPersistSettingMgr::Instance()->setPersistStyle(1);  // read at start-up
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  AlmList analysable{alarm(1, 100)}, handedBack;
  engine->ClassifyAlarms(analysable, handedBack);  // no periods at all: everything back, no trace
  EXPECT_TRUE(analysable.empty());
  EXPECT_EQ(handedBack.size(), 1u);
  EXPECT_FALSE(traced("ClassifyAlarms:"));

  engine->addRulePeriod(AlarmInfo_t(1, 100), 30);
  AlmHandle persisted = alarm(1, 100);
  Korvufm::CAlmPersistSettingMgr::SetPersistFlag(persisted, 6);
  AlmHandle kept = alarm(1, 100);
  analysable = {alarm(1, 100, Korvufm::ALM_KIND_EVENT), persisted, kept, alarm(1, 101)};
  handedBack.clear();
  engine->ClassifyAlarms(analysable, handedBack);
  EXPECT_EQ(analysable, (AlmList{kept}));
  EXPECT_EQ(kept->getAckOperator(), 30);
  EXPECT_EQ(handedBack.size(), 3u);
  EXPECT_EQ(*std::next(handedBack.begin()), persisted);  // in the order they came
  EXPECT_TRUE(traced("VT@0:ClassifyAlarms:ana1, not ana3"));
}

namespace {

Korvufm::CorrelateRule_t ruleWithPeriod(long id, long alarmId, long period) {
  Korvufm::CorrelateRule_t r;
  r.ruleId = Korvufm::CorRuleID_t(id);
  r.period = period;
  r.AlmInfos = {AlarmInfo_t(1, alarmId)};
  r.ruleText = "RULE tesk_adv_cor_" + std::to_string(id) +
               "\n{\nCCorrelateObject a;\nFACT\n{\na.GroupID == 1;\n" +
               "a.AlmId == " + std::to_string(alarmId) + ";\n}\nACT\n{\n}\n}\n";
  return r;
}

}  // namespace

// A period is stamped into the record's 32-bit ack-operator field: one that
// does not fit would be stamped cut (2^32 + 60 as 60), so loading refuses it.
TEST_F(RulePeriods, ARulePeriodOutsideThirtyTwoBitsIsRefusedAtLoad) {
  struct Case {
    long period;
    bool loads;
  };
  const Case cases[] = {{0, true},
                        {60, true},
                        {2147483647L, true},
                        {-1, false},
                        {2147483648L, false},
                        {(1L << 32) + 60, false},
                        {std::numeric_limits<long>::min(), false}};
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  long id = 0;
  for (const Case& c : cases) {
    ++id;
    Korvufm::TraceClient::Instance()->clearCapture();
    const Korvufm::CorrelateRule_t rule = ruleWithPeriod(id, 100 + id, c.period);
    EXPECT_EQ(engine->LoadRule(rule), c.loads ? ResultCode::kSuccess : ResultCode::kFailed) << c.period;
    long smallest = -1;
    EXPECT_EQ(engine->isExistAlmInfo(AlarmInfo_t(1, 100 + id), smallest), c.loads) << c.period;
    if (c.loads) {
      EXPECT_EQ(smallest, c.period);
      continue;
    }
    const std::string why = "RuleId :" + std::to_string(id) + ", period :" + std::to_string(c.period);
    EXPECT_TRUE(traced(why)) << c.period;
    // Refused before its text reached the rule engine: with a sound period it loads.
    EXPECT_EQ(engine->LoadRule(ruleWithPeriod(id, 100 + id, 30)), ResultCode::kSuccess) << c.period;
  }

  // In a list the refused rule is recorded under ResultCode::kFailed and reported disabled.
  Korvufm::CCorRuleLog::Instance()->clear();
  std::map<long, std::list<long>> result;
  EXPECT_EQ(
      engine->LoadRules({ruleWithPeriod(20, 120, 60), ruleWithPeriod(21, 121, (1L << 32) + 60)}, result),
      ResultCode::kPartlyFailed);
  EXPECT_EQ(result, (std::map<long, std::list<long>>{{ResultCode::kFailed, {21}}}));
  auto logged = Korvufm::CCorRuleLog::Instance()->find(21);
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ(logged->state, Korvufm::DISABLE);
  long p = -1;
  EXPECT_FALSE(engine->isExistAlmInfo(AlarmInfo_t(1, 121), p));
  AlmList analysable{alarm(1, 121)}, back;
  engine->ClassifyAlarms(analysable, back);
  EXPECT_TRUE(analysable.empty());
}
