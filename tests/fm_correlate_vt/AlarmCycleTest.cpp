// Alarms through one engine with the real rule engine: every road ends with
// the alarm handed back (once), kept by a buffer, or discarded by a rule.
#include "CycleFixture.h"
#include "host/Settings.h"

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;

namespace {

// A rule binding a root (1,100) and a child (1,200) on the same NE whose action block is `act`.
std::string pairRule(const std::string& act, const std::string& remove = "REMOVE b;\n") {
  // The text of `act` is joined straight to the closing brace of APPLY, so it must end its own
  // statements and line. `remove` follows that block but stays inside ACT.
  return "RULE tesk_adv_cor_1\n{\nPRIORITY = 5;\nCCorrelateObject a;\nCCorrelateObject b;\nFACT\n{\n"
         "a.GroupID == 1;\na.AlmId == 100;\nb.GroupID == 1;\nb.AlmId == 200;\na.NEFDN == b.NEFDN;\n}\n"
         "ACT\n{\nAPPLY\n{\n" +
         act + "}\n" + remove + "}\n}\n";
}

}  // namespace

class AlarmCycle : public fmtest::CycleFixture {
 protected:
  // Registers one period for both alarm ids that pairRule binds. An alarm without a registered
  // period is not analysable: ClassifyAlarms sends it back, and no rule would see it.
  void periods(long seconds) {
    engine()->addRulePeriod(AlarmInfo_t(1, 100), seconds);
    engine()->addRulePeriod(AlarmInfo_t(1, 200), seconds);
  }
};

TEST_F(AlarmCycle, AnUncorrelatedAlarmLeavesAfterItsPeriodWithTheFactsLevel) {
  periods(10);
  registerRule(
      "RULE tesk_adv_cor_2\n{\nCCorrelateObject a;\nFACT\n{\na.AlmId == 100;\n}\nACT\n{\nAPPLY\n{\n"
      "a.AlmLevel = 2;\na.Update = 1;\n}\n}\n}\n");
  AlmHandle a = alarm(7, 1, 100);
  // Starts at 4 while the rule assigns 2 to the fact, so the final level shows that the fact's
  // value is written back to the alarm when it leaves.
  a->cLevel = 4;
  offer({a});
  step();
  EXPECT_TRUE(out().empty());
  EXPECT_TRUE(CCorrelateBuff::Instance(0)->isUnderCorrelation(7));
  // Nine of the ten seconds have passed and the alarm must still be held; the next step of one
  // second completes the period and releases it.
  step(9);
  EXPECT_TRUE(out().empty());
  step(1);
  EXPECT_EQ(out(), (AlmList{a}));
  EXPECT_EQ(a->cLevel, 2);
  EXPECT_EQ(a->getAckOperator(), 0);
  EXPECT_FALSE(CCorrelateBuff::Instance(0)->isUnderCorrelation(7));
}

TEST_F(AlarmCycle, AMaskedChildLeavesAtOnceWithItsMergedRootId) {
  periods(60);
  // The rule sets Tag without calling MaskAlm, so root 1 does not join the child's root ids. What
  // remains is the child's own "9,5", which leaves sorted as "5,9".
  registerRule(pairRule("b.Tag = 1;\n"));
  // The third alarm is on NE=2, so the NEFDN comparison fails for it and it waits out its period
  // together with the root.
  AlmHandle root = alarm(1, 1, 100), child = alarm(2, 1, 200), other = alarm(3, 1, 200, "NE=2");
  child->setRootId("9,5");
  offer({root, child, other});
  step();
  EXPECT_EQ(out(), (AlmList{child}));
  EXPECT_EQ(child->getRootId(), "5,9");
  step(60);
  AlmList rest = out();
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_EQ(engine()->GetObjectCount(), 0);
}

TEST_F(AlarmCycle, ADiscardedFaultRaisesClearMatchingAndIsNotHandedBack) {
  for (int persist : {0, 1}) {
    // Destroying the engine also loses its periods and rules, so both are registered again below,
    // in each pass.
    Korvufm::CCorrelateEngine::Destroy();
    Korvufm::CAlmPersistSettingMgr::Instance()->setPersistStyle(persist);
    // The matching manager is shared by both passes; emptying it keeps the count of one event true
    // for the second pass too.
    Korvufm::CFMClearMatchMgr::instance()->clear();
    periods(60);
    registerRule(pairRule("b.Tag = 2;\n"));
    AlmHandle root = alarm(1, 1, 100), child = alarm(2, 1, 200);
    offer({root, child});
    step();
    ASSERT_EQ(Korvufm::CFMClearMatchMgr::instance()->events().size(), 1u) << persist;
    EXPECT_EQ(Korvufm::CFMClearMatchMgr::instance()->events().front().first, 10);
    // With persist style 1 the discarded child still goes out, marked with persist flag 6. With
    // style 0 it does not appear in the output at all.
    if (persist) {
      EXPECT_EQ(out(), (AlmList{child}));
      EXPECT_EQ(child->getPersistFlag(), 6);
    } else {
      EXPECT_TRUE(out().empty());
    }
    step(60);
    EXPECT_EQ(out(), (AlmList{root})) << persist;
  }
}

TEST_F(AlarmCycle, AnAlarmCarryingItsOwnClearLeavesAsAFaultAndAClearRecord) {
  periods(5);
  AlmHandle a = alarm(4, 1, 100);
  a->cCleared = 1;
  // The two clear times differ so that a mix-up would show: 1234 must become the clear record's
  // UTC occurrence time and 1200 its NE occurrence time.
  a->setClearUtcTime(1234);
  a->setClearNeTime(1200);
  offer({a});
  step();
  step(5);
  AlmList left = out();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left.front(), a);
  // The clear state moves rather than being copied: the fault leaves with its flag and clear time
  // at 0, and the new record carries them under the same CSN.
  EXPECT_EQ(a->cCleared, 0);
  EXPECT_EQ(a->getClearUtcTime(), 0);
  const AlmHandle& clear = left.back();
  EXPECT_EQ(clear->cRecordType, Korvufm::ALM_KIND_CLEAR);
  EXPECT_EQ(clear->lMark, -2);
  EXPECT_EQ(clear->lCsn, 4);
  EXPECT_EQ(clear->getOccurUtcTime(), 1234);
  EXPECT_EQ(clear->getOccurNeTime(), 1200);
}

TEST_F(AlarmCycle, ClearAndOtherKindsBypassTheRuleEngine) {
  periods(60);
  AlmList batch{alarm(1, 1, 100, "NE=1", Korvufm::ALM_KIND_CLEAR),
                alarm(2, 1, 100, "NE=1", Korvufm::ALM_KIND_9),
                alarm(3, 1, 100, "NE=1", Korvufm::ALM_KIND_20)};
  CCorrelateBuff::Instance(0)->AddInRecords(batch);
  step();
  EXPECT_EQ(out(), batch);  // the task hands the no-correlation queue back, in order
  EXPECT_EQ(engine()->GetObjectCount(), 0);
  // The arrival time is stamped even on records that never reach the rule engine.
  for (const AlmHandle& a : batch) EXPECT_EQ(a->getArrivedUtcTime(), kStart / 1000);
}

TEST_F(AlarmCycle, ASwitchedOffEngineCorrelatesNothingAndLosesNothing) {
  Korvufm::CCorrelateMaintain::Instance()->setEngineSwitchTag(false);
  AlmList batch{alarm(1, 1, 100), alarm(2, 1, 200), alarm(3, 1, 100, "NE=1", Korvufm::ALM_KIND_CLEAR)};
  CCorrelateBuff::Instance(0)->AddInRecords(batch);
  step();
  // A long wait after the batch shows that nothing was held back for a later period; all three
  // alarms are out and no fact exists.
  step(100);
  AlmList left = out();
  EXPECT_EQ(left.size(), 3u);
  EXPECT_EQ(engine()->GetObjectCount(), 0);
}

TEST_F(AlarmCycle, TheFactCeilingIsReadOncePerBatch) {
  engine()->addRulePeriod(AlarmInfo_t(1, 100), 600);
  // One count just under the ceiling and one exactly at it, since the check is "at least 6000".
  for (std::size_t held : {5999u, 6000u}) {
    Korvufm::CCorrelateEngine::Destroy();
    CCorrelateBuff::resetAll();
    Korvufm::CCorrelateEngine* e = engine();
    e->addRulePeriod(AlarmInfo_t(1, 100), 600);
    AlmList fill;
    for (std::size_t k = 0; k < held; ++k) {
      AlmHandle a = alarm(static_cast<long>(k), 1, 100);
      a->setAckOperator(600);
      fill.push_back(a);
    }
    // The whole fill goes in as one batch while the engine holds nothing, so even 6000 facts pass
    // the single check made at the start.
    e->processAlarms(fill);
    ASSERT_EQ(e->GetObjectCount(), static_cast<int>(held));
    AlmList three;
    for (long k = 0; k < 3; ++k) {
      AlmHandle a = alarm(10000 + k, 1, 100);
      // Set to a non-zero value so that the refused batch can be seen to leave with it reset to 0.
      a->setAckOperator(600);
      three.push_back(a);
    }
    CCorrelateBuff::Instance(0)->setNoCorCapacity(0);
    three.push_back(alarm(20000, 1, 100, "NE=1", Korvufm::ALM_KIND_CLEAR));  // no buffer takes it
    Korvufm::TraceClient::Instance()->clearCapture();
    // Taken just before the call, so the later difference of one proves that the refused batch
    // leaves in a single output call, not one per alarm.
    const std::size_t callsBefore = CCorrelateBuff::outCalls();
    e->processAlarms(three);
    if (held == 5999) {
      // 5999 is below the ceiling when the batch starts, so all three faults enter and the count
      // ends at 6002, above it.
      EXPECT_EQ(e->GetObjectCount(), 6002);
      EXPECT_EQ(out().size(), 1u);  // only the clear record
    } else {
      EXPECT_EQ(e->GetObjectCount(), 6000);
      EXPECT_EQ(CCorrelateBuff::outCalls(), callsBefore + 1);
      AlmList left = out();
      EXPECT_EQ(left.size(), 4u);
      for (const AlmHandle& a : left) EXPECT_EQ(a->getAckOperator(), 0);
      EXPECT_TRUE(traced("VT@0:CCorrelateEngineVt::processAlarms,GetObjectCount(6000)>=6000,AddOut(4)"));
    }
  }
}

TEST_F(AlarmCycle, AClearRecordRefusedByItsEngineGoesToTheFirstOtherThatTakesIt) {
  // Three engines give the refused record two other places to go. Engine 1 has no room, the search
  // starts at 0, and engine 2 must stay untouched.
  Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(3);
  Korvufm::CCorrelateEngine* e1 = Korvufm::CCorrelateEngine::Instance(1);
  CCorrelateBuff::Instance(1)->setNoCorCapacity(0);
  AlmHandle clear = alarm(5, 1, 100, "NE=1", Korvufm::ALM_KIND_CLEAR);
  e1->processAlarms({clear});
  EXPECT_EQ(CCorrelateBuff::Instance(0)->noCorCount(), 1u);
  EXPECT_EQ(CCorrelateBuff::Instance(2)->noCorCount(), 0u);
  EXPECT_TRUE(traced("VT@1:CCorrelateTask::processAlarms,AddNoCorRecords(1,100) to another engineid(0)."));
}

TEST_F(AlarmCycle, WhileTheServiceStopsNoRuleFiresAndTheClockStands) {
  periods(1);
  registerRule(pairRule("b.Tag = 1;\n"));
  Korvufm::CFMServiceFlag::instance()->setServiceStatus(1);
  offer({alarm(1, 1, 100), alarm(2, 1, 200)});
  // Five seconds exceed the period of one, so the two facts still held afterwards show that
  // neither the rule nor the period ran.
  step(5);
  EXPECT_TRUE(traced("CCorrelateEngineVt::FireAllRules, the system is stopping!"));
  EXPECT_EQ(engine()->GetObjectCount(), 2);
  // The service flag is shared by the whole process; left at 1 it would stop the engines of later
  // tests too.
  Korvufm::CFMServiceFlag::instance()->setServiceStatus(0);
}

TEST_F(AlarmCycle, AnEmptyAlarmHandleIsSkippedAndCountedNowhere) {
  const AlmHandle none;  // an empty handle, as a faulty batch may carry
  // Counts the level 5 traces about empty handles. The checks below expect one trace per call,
  // however many empty handles the batch carries.
  auto skipTraces = [] {
    std::size_t n = 0;
    for (const Korvufm::TraceRecord& r : Korvufm::TraceClient::Instance()->captured()) {
      if (r.level == 5 && r.text.find("empty alarm handle") != std::string::npos) ++n;
    }
    return n;
  };

  // Classification, with no period registered at all and then with one.
  AlmHandle kept = alarm(1, 1, 100), unknown = alarm(2, 1, 999);
  // With no period registered even the known alarm is not analysable: the first list must end
  // empty and `kept` must come back alone.
  AlmList analysable{none, kept, none}, back;
  engine()->ClassifyAlarms(analysable, back);
  EXPECT_TRUE(analysable.empty());
  EXPECT_EQ(back, (AlmList{kept}));
  EXPECT_EQ(skipTraces(), 1u);
  periods(60);
  Korvufm::TraceClient::Instance()->clearCapture();
  analysable = {none, kept, none, unknown};
  back.clear();
  engine()->ClassifyAlarms(analysable, back);
  EXPECT_EQ(analysable, (AlmList{kept}));
  EXPECT_EQ(back, (AlmList{unknown}));
  // The traced totals are 1 and 1 for a batch of four, so the two empty handles are left out of
  // both.
  EXPECT_TRUE(traced("VT@0:ClassifyAlarms:ana1, not ana1"));
  EXPECT_EQ(skipTraces(), 1u);

  // A batch: the fault becomes a fact, the clear record no buffer takes goes
  // out alone, the empty handles are neither facts nor output.
  for (long id = 0; id < CCorrelateBuff::kEngineSlots; ++id)
    CCorrelateBuff::Instance(id)->setNoCorCapacity(0);
  AlmHandle clear = alarm(3, 1, 100, "NE=1", Korvufm::ALM_KIND_CLEAR);
  Korvufm::TraceClient::Instance()->clearCapture();
  engine()->processAlarms({none, kept, clear, none});
  EXPECT_EQ(engine()->GetObjectCount(), 1);
  EXPECT_EQ(out(), (AlmList{clear}));
  EXPECT_TRUE(traced("AddOut(1)"));
  EXPECT_EQ(skipTraces(), 1u);

  Korvufm::TraceClient::Instance()->clearCapture();
  // Asserting an empty handle directly, without a batch around it, must leave the fact count alone
  // and still trace once.
  engine()->AssertObj(none);
  EXPECT_EQ(engine()->GetObjectCount(), 1);
  EXPECT_EQ(skipTraces(), 1u);

  // A switched-off engine hands its batch back: without the empty handle.
  Korvufm::CCorrelateEngine::Destroy();
  // The engine was destroyed first, which hands back the fact still held; the switch then applies
  // to the engine created by the next call.
  Korvufm::CCorrelateMaintain::Instance()->setEngineSwitchTag(false);
  AlmHandle later = alarm(4, 1, 100);
  engine()->processAlarms({none, later});
  EXPECT_EQ(out(), (AlmList{kept, later}));  // the held fact settled at Destroy, then the batch
}
