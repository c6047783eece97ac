// Rule periods: a multiset per alarm kind; ClassifyAlarms keeps the alarms
// of kinds with a non-zero longest period and stamps that period on them.
#include "EngineFixture.h"
#include "fm/correlate_engine_vt.h"
#include "host/AlarmServices.h"

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateEngine;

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
  std::multimap<AlarmInfo_t, long> rule{{AlarmInfo_t(1, 1), 60}, {AlarmInfo_t(1, 2), 60}, {AlarmInfo_t(1, 1), 60}};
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
