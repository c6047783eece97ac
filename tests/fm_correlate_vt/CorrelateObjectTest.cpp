// The fact: what construction copies from the alarm and how it starts, the
// default-built fact, and the class as the real rule engine sees it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "fm/correlate_object_vt.h"
#include "host/AlarmServices.h"
#include "host/CorrelateBuff.h"
#include "host/HostClock.h"
#include "vtengine/VtClass.h"
#include "vtengine/VtClock.h"
#include "vtengine/VtRuleEngine.h"

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateObjectVt;
using Korvufm::HostClock;

namespace {

// The odd 123 milliseconds make the due time check cover the part below a second: 1,700,000,000
// seconds and 123,000 microseconds.
constexpr std::int64_t kStartMillis = 1'700'000'000'123;

// A record whose every copied field holds a value of its own.
AlmHandle distinctRecord() {
  AlmHandle alarm = Korvufm::makeAlarm();
  Korvufm::AlmRecord_t& r = *alarm;
  r.cRecordType = Korvufm::ALM_KIND_FAULT;
  r.cFlag = 9;
  r.cLevel = 3;
  r.cCleared = 1;
  r.lCsn = 1001;
  r.lDevCsn = 2002;
  r.lAlarmId = 300;
  // Not carried over: a fact built from an alarm starts with its own lState of 1, so 7 would
  // reveal a copy.
  r.lState = 7;
  r.lNeType = 44;
  r.lExtra = 55;
  r.strNeFdn = "NE=1";
  r.strFdn = "NE=1,Board=2";
  r.strLocation = "a=1, b=2";
  r.strExtra = "extra";
  r.setGroupId(12);
  r.setAddtionalText("c=3");
  r.setOccurNeTime(101);
  r.setOccurUtcTime(102);
  r.setOccurDst(103);
  r.setClearNeTime(201);
  r.setClearUtcTime(202);
  r.setClearDst(203);
  // The last argument is the delimiter kind. The fact keeps it as cDelimKind, and 2 makes its
  // delimiter a dash.
  r.setIntExtParam(1, 14, 2);
  return alarm;
}

// Facts destroyed by a test settle into the output; this keeps that quiet.
class CorrelateObject : public ::testing::Test {
 protected:
  void SetUp() override {
    Korvufm::TraceClient::Instance()->setOutputNone();
    HostClock::instance().useManual(kStartMillis);
  }
  void TearDown() override {
    // The clock and the buffers are shared by the whole process, so a frozen time or leftover
    // records would reach the next test.
    HostClock::instance().useWallClock();
    CCorrelateBuff::resetAll();
  }
};

}  // namespace

TEST_F(CorrelateObject, CopiesTheRecordAndStartsWithCleanWorkingState) {
  AlmHandle alarm = distinctRecord();
  alarm->setRootId("5");  // the record's own state is not the fact's
  auto* plugin = reinterpret_cast<Korvufm::OperationCorrelation*>(0x10);  // only stored, never called here
  auto fact = std::make_unique<CCorrelateObjectVt>(alarm, plugin, 3);

  EXPECT_EQ(fact->lCsn, 1001);
  EXPECT_EQ(fact->cRecordKind, 1);
  EXPECT_EQ(fact->FDN, "NE=1,Board=2");
  EXPECT_EQ(fact->NEType, 44);
  EXPECT_EQ(fact->GroupID, 12);
  EXPECT_EQ(fact->NEFDN, "NE=1");
  EXPECT_EQ(fact->lDevCsn, 2002);
  EXPECT_EQ(fact->AlmId, 300);
  EXPECT_EQ(fact->cRecFlag, 9);
  EXPECT_EQ(fact->AlmLevel, 3);
  EXPECT_EQ(fact->cCleared, 1);
  EXPECT_EQ(fact->lOccurNeTime, 101);
  EXPECT_EQ(fact->lOccurUtc, 102);
  EXPECT_EQ(fact->lOccurDst, 103);
  EXPECT_EQ(fact->lClearNeTime, 201);
  EXPECT_EQ(fact->lClearUtc, 202);
  EXPECT_EQ(fact->lClearDst, 203);
  EXPECT_EQ(fact->lRecExtra, 55);
  EXPECT_EQ(fact->strRecExtra, "extra");
  EXPECT_EQ(fact->strExtendInfo, "a=1, b=2");
  EXPECT_EQ(fact->strAppendInfo, "c=3");
  EXPECT_EQ(fact->cDelimKind, 2);
  EXPECT_EQ(fact->strDelimiter, "-");

  EXPECT_EQ(fact->vecPhyVBInfo, std::vector<long>(8, -999999));
  EXPECT_EQ(fact->lLogicalVBNum, 0);
  EXPECT_TRUE(fact->stOperInfo.strFDN.empty());
  EXPECT_TRUE(fact->stOperInfo.vecLogicalVB.empty());
  EXPECT_EQ(fact->Tag, 0);
  EXPECT_EQ(fact->Update, 0);
  EXPECT_EQ(fact->cIsRoot, 0);
  EXPECT_EQ(fact->lState, 1);
  EXPECT_TRUE(fact->setMaskCsn.empty());
  EXPECT_EQ(fact->pOperCorr, plugin);
  EXPECT_EQ(fact->lEngineId, 3);
  EXPECT_EQ(fact->ptrAlarm, alarm);
  // The due time starts at the host clock's now, to the millisecond.
  EXPECT_EQ(fact->tvDueTime.sec(), kStartMillis / 1000);
  EXPECT_EQ(fact->tvDueTime.usec(), kStartMillis % 1000 * 1000);
}

// Kinds 1 and 2 have delimiters of their own; the others tried here, among them 0 and a negative
// one, fall back to a comma and a space.
TEST_F(CorrelateObject, DelimiterFollowsTheRecordsDelimiterKind) {
  struct Case {
    int kind;
    const char* delimiter;
  };
  // 257 is kind 1 once cut to a char.
  const Case cases[] = {{1, " "}, {2, "-"}, {0, ", "}, {3, ", "}, {-1, ", "}, {257, " "}};
  for (const Case& c : cases) {
    AlmHandle alarm = Korvufm::makeAlarm();
    alarm->setIntExtParam(1, 14, c.kind);
    CCorrelateObjectVt fact(alarm, nullptr, 0);
    EXPECT_EQ(fact.strDelimiter, c.delimiter) << "kind " << c.kind;
  }
}

TEST_F(CorrelateObject, FactsAndTheirCopiesShareTheRecord) {
  AlmHandle alarm = distinctRecord();
  AlmHandle other = Korvufm::makeAlarm();
  {
    CCorrelateObjectVt first(alarm, nullptr, 0);
    CCorrelateObjectVt second(alarm, nullptr, 0);
    // One reference is the local handle and one belongs to each fact, so the facts point at the
    // record instead of copying it.
    EXPECT_EQ(alarm.useCount(), 3);
    EXPECT_EQ(first.ptrAlarm.get(), second.ptrAlarm.get());

    first.setMaskCsn = {4, 8};
    first.Tag = 1;
    CCorrelateObjectVt copy(first);
    EXPECT_EQ(alarm.useCount(), 4);
    EXPECT_EQ(copy.setMaskCsn, first.setMaskCsn);
    EXPECT_EQ(copy.Tag, 1);
    EXPECT_EQ(copy.FDN, first.FDN);

    CCorrelateObjectVt assigned(other, nullptr, 2);
    EXPECT_EQ(other.useCount(), 2);
    // Assignment replaces everything checked here, the engine ID included, which goes from 2 to 0.
    // The record now has five holders: the local handle, first, second, copy and assigned.
    assigned = first;
    EXPECT_EQ(other.useCount(), 1);  // the old record is let go
    EXPECT_EQ(alarm.useCount(), 5);
    EXPECT_EQ(assigned.lEngineId, 0);
    EXPECT_EQ(assigned.setMaskCsn, first.setMaskCsn);
  }
  AlmList settled;  // each fact settled once, into the output
  CCorrelateBuff::drainOut(settled);
  // The drained list holds references too, so it must be emptied before the count can fall back to
  // the local handle alone.
  settled.clear();
  EXPECT_EQ(alarm.useCount(), 1);  // and dropped its own reference
}

// A default-built fact asks engine 0 for its plugin, so this test needs the engine fixture where
// the tests above pass the plugin in.
class CorrelateObjectDefault : public fmtest::EngineFixture {};

TEST_F(CorrelateObjectDefault, HasNoAlarmTakesEngineZerosPluginAndSettlesNothing) {
  addPlugin(FMC_SAMPLE_PLUGIN, "libsample.so");
  CCorrelateBuff::Instance(0)->AddCorrAlmCsn(0);  // a real alarm of CSN 0 under correlation

  auto* fact = new CCorrelateObjectVt;
  Korvufm::OperationCorrelation* plugin = Korvufm::CCorrelateEngine::Instance(0)->GetCorrDllHandle();
  // Stops the test if no plugin was loaded; otherwise two null pointers would compare equal below
  // and prove nothing.
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(fact->pOperCorr, plugin);
  EXPECT_TRUE(fact->ptrAlarm.isNull());
  EXPECT_EQ(fact->cRecordKind, 1);
  EXPECT_EQ(fact->lState, 0);
  EXPECT_EQ(fact->lEngineId, 0);
  EXPECT_EQ(fact->strDelimiter, ", ");
  EXPECT_EQ(fact->vecPhyVBInfo, std::vector<long>(8, -999999));

  // Drops the traces of the setup, so that the last check sees only what the deletion writes.
  Korvufm::TraceClient::Instance()->clearCapture();
  delete fact;
  EXPECT_EQ(CCorrelateBuff::outCalls(), 0u);
  EXPECT_TRUE(CCorrelateBuff::Instance(0)->isUnderCorrelation(0));
  EXPECT_EQ(Korvufm::CFMClearMatchMgr::instance()->totalEvents(), 0u);
  EXPECT_FALSE(traced("VT@"));
}

// The class through the real rule engine, with a manual clock.
class CorrelateObjectClass : public fmtest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    HostClock::instance().useManual(kStartMillis);
    // Rules and inserted elements refer to the class by name, so it has to be described before an
    // engine works with them.
    Korvufm::registerCorrelateObjectClass();
    // Two clocks run side by side: the rule engine measures lifetimes on this one, while facts
    // take their due time from the host clock. Both start at the same moment, and a test that
    // moves one must move the other.
    clock_ = std::make_shared<vt::ManualClock>(kStartMillis);
  }
  void TearDown() override {
    // Destroying the engine destroys its facts, and these settle into the buffers. It must
    // therefore come before resetAll, or their records would be left for the next test.
    engine_.reset();  // settles what it still holds
    HostClock::instance().useWallClock();
    CCorrelateBuff::resetAll();
    EngineFixture::TearDown();
  }

  // Replaces the engine of an earlier call, so a reference returned before is no longer valid. The
  // new one starts without rules or facts but shares clock_, which lets the test move its time.
  VtRuleEngine& engine(const std::string& confFile) {
    engine_ = std::make_unique<VtRuleEngine>();
    engine_->setClock(clock_);
    EXPECT_EQ(engine_->init("/", confFile.c_str()), 0) << engine_->lastError().toString();
    return *engine_;
  }
  std::string exampleConf() const { return (configDir() / "vt_conf.ini").string(); }

  static AlmHandle alarmOf(long group, long almId, long csn, const std::string& neFdn) {
    AlmHandle alarm = Korvufm::makeAlarm();
    alarm->setGroupId(static_cast<std::int32_t>(group));
    alarm->lAlarmId = static_cast<std::int32_t>(almId);
    alarm->lCsn = static_cast<std::int32_t>(csn);
    alarm->strNeFdn = neFdn;
    return alarm;
  }

  std::shared_ptr<vt::ManualClock> clock_;
  std::unique_ptr<VtRuleEngine> engine_;
};

TEST_F(CorrelateObjectClass, RuleTextReachesEachFieldByItsName) {
  // Binds the type name used in rule text to the registered class. That is why rules say
  // CCorrelateObject while InsertElement is given CCorrelateObjectVt.
  writeFile("all_fields.ini", "[type CCorrelateObject]\nclass = CCorrelateObjectVt\n");
  AlmHandle alarm = distinctRecord();
  // Every value is the record's own, so a name bound to another member fails.
  const char* const tests[] = {
      "a.AlmId == 300",
      "a.GroupID == 12",
      "a.NEType == 44",
      "a.NEFDN == \"NE=1\"",
      "a.FDN == \"NE=1,Board=2\"",
      "a.lOccurUtc == 102",
      "a.strExtendInfo == \"a=1, b=2\"",
      "a.strAppendInfo == \"c=3\"",
      "a.Tag == 0",
      "a.AlmLevel == 3",
      "a.Update == 0",
      "a.lCsn == 1001",
      "a.cRecordKind == 1",
      "a.lDevCsn == 2002",
      "a.lOccurNeTime == 101",
  };
  for (const char* test : tests) {
    // A fresh engine for each condition keeps the earlier rules from removing the fact in place of
    // the one under test.
    VtRuleEngine& vt = engine((configDir() / "all_fields.ini").string());
    const std::string rule =
        std::string("RULE r { CCorrelateObject a; FACT { ") + test + "; } ACT { REMOVE a; } }";
    ASSERT_EQ(vt.RegisterRule(rule.c_str(), VT_RULE_TYPE_NORMAL), 0)
        << test << ": " << vt.lastError().toString();
    // The insertion is asserted because a fact that never got in would also leave the count at 0
    // and pass for a match. From here the engine owns the fact.
    ASSERT_EQ(vt.InsertElement("CCorrelateObjectVt", new CCorrelateObjectVt(alarm, nullptr, 0), 60), 0);
    vt.Shoot();
    // The rule's only action is to remove the fact, so an empty working memory means that the
    // condition held.
    EXPECT_EQ(vt.GetCurWMENum(), 0) << test << " did not match";
  }
}

TEST_F(CorrelateObjectClass, RuleTextWritesOnlyTagAlmLevelAndUpdate) {
  struct Case {
    const char* assignment;
    bool accepted;
  };
  const Case cases[] = {
      {"a.Tag = 1", true},
      {"a.AlmLevel = 2", true},
      {"a.Update = 1", true},
      {"a.AlmId = 5", false},
      {"a.GroupID = 5", false},
      {"a.NEType = 5", false},
      {"a.NEFDN = \"x\"", false},
      {"a.FDN = \"x\"", false},
      {"a.lOccurUtc = 5", false},
      {"a.strExtendInfo = \"x\"", false},
      {"a.strAppendInfo = \"x\"", false},
  };
  VtRuleEngine& vt = engine(exampleConf());
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each rule its own name, r0, r1 and so on, because they all go into the
    // same engine.
    const std::string rule = "RULE r" + std::to_string(n++) +
                             " { CCorrelateObject a; FACT { a.GroupID == 1; } ACT { APPLY { " + c.assignment +
                             "; } } }";
    const int result = vt.RegisterRule(rule.c_str(), VT_RULE_TYPE_NORMAL);
    EXPECT_EQ(result == 0, c.accepted) << c.assignment << ": " << vt.lastError().toString();
    if (!c.accepted) {
      // The tag shows that the rule was refused for the write itself and not for some other error
      // in its text.
      EXPECT_EQ(vt.lastError().tag, "read-only-field") << c.assignment;
    }
  }
}

TEST_F(CorrelateObjectClass, AFiredRuleSettlesItsChildMaskedAndTheRootInItsTime) {
  VtRuleEngine& vt = engine(exampleConf());
  const char* rule =
      "RULE tesk_adv_cor_1\n{\nPRIORITY = 5;\nCCorrelateObject a;\nCCorrelateObject b;\nFACT\n{\n"
      "a.GroupID == 1;\na.AlmId == 100;\nb.GroupID == 1;\nb.AlmId == 200;\na.NEFDN == b.NEFDN;\n}\n"
      "ACT\n{\nAPPLY\n{\nb.AlmLevel = 2;\nb.Update = 1;\nb.Tag = 1;\n}\nREMOVE b;\n}\n}\n";
  ASSERT_EQ(vt.RegisterRule(rule, VT_RULE_TYPE_NORMAL), 0) << vt.lastError().toString();

  AlmHandle root = alarmOf(1, 100, 11, "NE=7");
  AlmHandle child = alarmOf(1, 200, 12, "NE=7");
  AlmHandle stranger = alarmOf(1, 200, 13, "NE=8");  // another element: no match
  CCorrelateBuff* buffer = CCorrelateBuff::Instance(2);
  for (const AlmHandle& alarm : {root, child, stranger}) {
    // The engine ID 2 matches the buffer taken above, which is where the settling facts are
    // expected to release their CSNs.
    auto* fact = new CCorrelateObjectVt(alarm, nullptr, 2);
    // Moves the due time from now to 30 seconds ahead, in step with the lifetime given to
    // InsertElement.
    fact->tvDueTime += ACE_Time_Value(30);
    ASSERT_EQ(vt.InsertElement("CCorrelateObjectVt", fact, 30), 0);
    buffer->AddCorrAlmCsn(alarm->lCsn);
  }
  // Alarms 11 and 12 share NE=7 and match as a and b. The rule changes and removes only b, so 12
  // comes out at once while 11 and 13 stay in working memory.
  vt.Shoot();

  AlmList out;
  CCorrelateBuff::drainOut(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front(), child);
  // The rule wrote to the fact, not to the record; the new level is on the alarm once the fact has
  // settled.
  EXPECT_EQ(child->cLevel, 2);
  EXPECT_EQ(child->getRootId(), "");  // no MaskAlm ran, so no root is named
  EXPECT_FALSE(buffer->isUnderCorrelation(12));
  EXPECT_TRUE(buffer->isUnderCorrelation(11));
  EXPECT_EQ(vt.GetCurWMENum(), 2);

  // The others retire when their lifetime is over, passed on unchanged.
  clock_->advanceSeconds(30);
  // The host clock moves by the same 30 seconds, so the facts reach their due time just as the
  // engine ends their lifetime.
  HostClock::instance().advanceSeconds(30);
  vt.nextTime();
  out.clear();
  CCorrelateBuff::drainOut(out);
  // The list comparison also fixes the order: the facts come out as they were inserted, root
  // before stranger.
  EXPECT_EQ(out, (AlmList{root, stranger}));
  EXPECT_EQ(buffer->corrAlmCsnCount(), 0u);
  EXPECT_FALSE(traced("big2cost"));
}

// No fixture: the first registration of this process is the one raced.
TEST(CorrelateObjectClassRegistration, ManyThreadsAtOnceDescribeTheClassOnce) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { Korvufm::registerCorrelateObjectClass(); });
  for (std::thread& t : threads) t.join();
  auto desc = vt::ClassRegistry::global().find("CCorrelateObjectVt");
  ASSERT_NE(desc, nullptr);
  ASSERT_NE(desc->field("Tag"), nullptr);
  // A setter marks a field that rule text may write. Tag has one and AlmId has none, in line with
  // the assignments accepted and refused above.
  EXPECT_NE(desc->field("Tag")->set, nullptr);
  EXPECT_EQ(desc->field("AlmId")->set, nullptr);
}
