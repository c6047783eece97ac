// Settlement when a fact is destroyed: each tag's road (what is written into
// the record, what is handed out, discarded or reported), the root-ID merge,
// the late-retirement mark and the CSN release on every road.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "fm/correlate_object_vt.h"
#include "host/AlarmServices.h"
#include "host/CorrelateBuff.h"
#include "host/HostClock.h"
#include "host/Trace.h"

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateObjectVt;
using Korvufm::HostClock;
using Korvufm::TraceClient;

namespace {

constexpr long kEngine = 1;
constexpr std::int64_t kStartMillis = 1'700'000'000'123;
constexpr std::int64_t k2Pow32 = std::int64_t{1} << 32;

class Settlement : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceClient* trace = TraceClient::Instance();
    trace->resetForTests();
    trace->setOutputNone();
    trace->setCapture(true);
    trace->setLevel(2);
    HostClock::instance().useManual(kStartMillis);
    CCorrelateBuff::resetAll();
    Korvufm::CFMClearMatchMgr::instance()->clear();
    Korvufm::CAlmPersistSettingMgr::Instance()->setPersistStyle(0);
  }
  void TearDown() override {
    HostClock::instance().useWallClock();
    CCorrelateBuff::resetAll();
  }

  // A record as an engine would get it: level 4, its own clear times 201..203,
  // root ID "77", correlation ID "&5&".
  static AlmHandle record(long csn, std::int8_t kind = Korvufm::ALM_KIND_FAULT, char cleared = 0) {
    AlmHandle alarm = Korvufm::makeAlarm();
    Korvufm::AlmRecord_t& r = *alarm;
    r.cRecordType = kind;
    r.cCleared = cleared;
    r.cLevel = 4;
    r.lCsn = static_cast<std::int32_t>(csn);
    r.lDevCsn = static_cast<std::int32_t>(csn + 1000);
    r.lAlarmId = 300;
    r.setGroupId(12);
    r.strNeFdn = "NE=1";
    r.strFdn = "NE=1,Board=2";
    r.strLocation = "a=1";
    r.setOccurNeTime(101);
    r.setOccurUtcTime(102);
    r.setOccurDst(103);
    r.setClearNeTime(201);
    r.setClearUtcTime(202);
    r.setClearDst(203);
    r.setRootId("77");
    r.setAlmCorrId("&5&");
    return alarm;
  }

  // The fact of engine kEngine, its CSN under correlation as the insertion leaves it.
  static CCorrelateObjectVt* factOf(const AlmHandle& alarm) {
    CCorrelateBuff::Instance(kEngine)->AddCorrAlmCsn(alarm->lCsn);
    return new CCorrelateObjectVt(alarm, nullptr, kEngine);
  }

  // Destroys the fact and gives what it handed out.
  static AlmList settle(CCorrelateObjectVt* fact) {
    delete fact;
    AlmList out;
    CCorrelateBuff::drainOut(out);
    return out;
  }

  static bool tracedAt(int level, int module, const std::string& text) {
    for (const Korvufm::TraceRecord& r : TraceClient::Instance()->captured()) {
      if (r.level == level && r.module == module && r.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The last settlement's long trace.
  static std::string longTrace() {
    std::string line;
    for (const Korvufm::TraceRecord& r : TraceClient::Instance()->captured()) {
      if (r.level == 3 && r.module == 16 && r.text.rfind("VT@", 0) == 0) line = r.text;
    }
    return line;
  }

  static bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

}  // namespace

TEST_F(Settlement, EachTagTakesItsRoadAndTheCsnIsReleasedOnEvery) {
  struct Road {
    const char* name;
    std::int8_t kind;
    char tag;
    char cleared;
    int persistStyle;
    std::vector<int> outKinds;  // kinds of the records handed out, in order
    std::size_t events;         // clear-match events
    char level;                 // the record's level afterwards (the fact's is 2)
    int clearUtc;               // the record's clear time afterwards (the fact's is 302)
    int persistFlag;
    int traceLevel;
    const char* trace;  // null: nothing beyond the long trace
  };
  const Road roads[] = {
      {"pass", 1, 0, 0, 0, {1}, 0, 2, 302, 0, 0, nullptr},
      {"pass with its own clear", 1, 0, 1, 0, {1, 2}, 0, 2, 0, 0, 0, nullptr},
      {"masked clear record", 2, 1, 0, 0, {2}, 0, 2, 302, 0, 3, "retract cleared alarm, NEFDN:NE=1, devcsn:"},
      {"discarded fault", 1, 2, 0, 0, {}, 1, 4, 202, 0, 3, "~CCorrelateObjectVt: discard !!!"},
      {"discarded fault, persisted", 1, 2, 0, 1, {1}, 1, 4, 202, 6, 3, "~CCorrelateObjectVt: discard !!!"},
      {"discarded clear record", 2, 2, 0, 1, {}, 0, 4, 202, 0, 3, "~CCorrelateObjectVt: discard !!!"},
      {"bad tag", 1, 7, 0, 0, {}, 0, 2, 302, 0, 5, "~CCorrelateObjectVt: bad tag value 7"},
  };
  long csn = 100;
  for (bool releaseThrows : {false, true}) {
    CCorrelateBuff::Instance(kEngine)->setThrowOnDelCorrAlmCsn(releaseThrows);
    for (const Road& road : roads) {
      const std::string name = std::string(road.name) + (releaseThrows ? ", release throws" : "");
      ++csn;
      TraceClient::Instance()->clearCapture();
      Korvufm::CFMClearMatchMgr::instance()->clear();
      Korvufm::CAlmPersistSettingMgr::Instance()->setPersistStyle(road.persistStyle);
      AlmHandle alarm = record(csn, road.kind, road.cleared);
      CCorrelateObjectVt* fact = factOf(alarm);
      fact->Tag = road.tag;
      fact->AlmLevel = 2;
      fact->lClearUtc = 302;
      const std::size_t callsBefore = CCorrelateBuff::outCalls();

      const AlmList out = settle(fact);

      std::vector<int> outKinds;
      for (const AlmHandle& h : out) outKinds.push_back(h->cRecordType);
      EXPECT_EQ(outKinds, road.outKinds) << name;
      if (!out.empty()) {
        EXPECT_EQ(out.front(), alarm) << name;
      }
      EXPECT_EQ(CCorrelateBuff::outCalls() - callsBefore, road.outKinds.empty() ? 0u : 1u) << name;
      EXPECT_FALSE(CCorrelateBuff::Instance(kEngine)->isUnderCorrelation(csn)) << name;

      const auto events = Korvufm::CFMClearMatchMgr::instance()->events();
      ASSERT_EQ(events.size(), road.events) << name;
      if (!events.empty()) {
        std::string matchName, matchValue;
        Korvufm::XRFMAlarmDefineUtil::CreateAlmMatchInfo(alarm, matchName, matchValue);
        EXPECT_EQ(events[0].first, 10) << name;
        EXPECT_EQ(events[0].second, (std::list<Korvufm::FMNameValue_t>{{matchName, matchValue}})) << name;
      }
      EXPECT_EQ(alarm->cLevel, road.level) << name;
      EXPECT_EQ(alarm->getClearUtcTime(), road.clearUtc) << name;
      EXPECT_EQ(alarm->getPersistFlag(), road.persistFlag) << name;
      EXPECT_EQ(alarm->getRootId(), "77") << name;  // only a masked fault gets a new one
      if (road.trace) {
        EXPECT_TRUE(tracedAt(road.traceLevel, 16, road.trace)) << name;
      }

      // The long trace opens with the settlement line: the record as it came
      // (level 4) beside the fact's level 2, and the full millisecond count.
      const std::string line = "VT@1~:" + std::to_string(csn) + "/12/300/" + std::to_string(csn + 1000) +
                               "/" + std::to_string(road.tag) + "/4/2/0/&5&;" + std::to_string(kStartMillis) +
                               ";";
      EXPECT_EQ(longTrace().rfind(line, 0), 0u) << name << ": " << longTrace();
    }
  }
}

TEST_F(Settlement, AnAlarmWithItsOwnClearLeavesAsAFaultFollowedByAClearRecord) {
  AlmHandle alarm = record(1001, Korvufm::ALM_KIND_FAULT, 1);
  alarm->lNeType = 44;
  CCorrelateObjectVt* fact = factOf(alarm);
  fact->AlmLevel = 2;

  const AlmList out = settle(fact);

  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(CCorrelateBuff::outCalls(), 1u);
  const AlmHandle& fault = out.front();
  EXPECT_EQ(fault, alarm);
  EXPECT_EQ(fault->cRecordType, 1);
  EXPECT_EQ(fault->cCleared, 0);
  EXPECT_EQ(fault->cLevel, 2);
  EXPECT_EQ(fault->getClearNeTime(), 0);
  EXPECT_EQ(fault->getClearUtcTime(), 0);
  EXPECT_EQ(fault->getClearDst(), 0);
  EXPECT_EQ(fault->getOccurUtcTime(), 102);

  const Korvufm::AlmRecord_t& clear = *out.back();
  EXPECT_NE(out.back(), alarm);
  EXPECT_EQ(clear.cRecordType, 2);
  EXPECT_EQ(clear.cCleared, 0);
  EXPECT_EQ(clear.lCsn, 1001);
  EXPECT_EQ(clear.strFdn, "NE=1,Board=2");
  EXPECT_EQ(clear.strLocation, "a=1");
  EXPECT_EQ(clear.lAlarmId, 300);
  EXPECT_EQ(clear.getGroupId(), 12);
  EXPECT_EQ(clear.lDevCsn, 2001);
  EXPECT_EQ(clear.strNeFdn, "NE=1");
  EXPECT_EQ(clear.getOccurNeTime(), 201);
  EXPECT_EQ(clear.getOccurUtcTime(), 202);
  EXPECT_EQ(clear.getOccurDst(), 203);
  EXPECT_EQ(clear.getClearNeTime(), 0);
  EXPECT_EQ(clear.getClearUtcTime(), 0);
  EXPECT_EQ(clear.getClearDst(), 0);
  EXPECT_EQ(clear.lMark, -2);
  EXPECT_EQ(clear.getRootId(), "");  // a new record: nothing else carried over
  EXPECT_EQ(clear.lNeType, 0);
}

TEST_F(Settlement, AMaskedFaultNamesAtMostThreeRootsInAscendingOrder) {
  struct Case {
    const char* oldRootId;
    std::set<long> masks;
    const char* rootId;
    bool limitTrace;      // level 4: old roots and masks exceed three
    const char* rootSet;  // what the long trace ends with, before "#"
  };
  const Case cases[] = {
      {"", {30, 10, 20}, "10,20,30", false, "10,20,30"},
      {"", {}, "", false, ""},
      {"", {4, 1, 3, 2}, "1,2,3", false, "1,2,3,4"},  // more masks than MaskAlm allows: the three smallest
      {"5,6,7,8", {}, "5,6,7", false, "5,6,7"},
      {"5", {9, 3}, "3,5,9", false, "3,5,9"},
      {"5", {9, 3, 7}, "3,5,7", true, "3,5,7"},
      {"5", {5, 9}, "5,9", false, "5,9"},       // a root named already counts once
      {"5,6", {5, 7}, "5,6,7", true, "5,6,7"},  // and leaves room for the next
  };
  long csn = 500;
  for (const Case& c : cases) {
    const std::string name = std::string("\"") + c.oldRootId + "\" + " + ::testing::PrintToString(c.masks);
    TraceClient::Instance()->clearCapture();
    AlmHandle alarm = record(++csn);
    alarm->setRootId(c.oldRootId);
    CCorrelateObjectVt* fact = factOf(alarm);
    fact->Tag = 1;
    fact->setMaskCsn = c.masks;

    const AlmList out = settle(fact);

    ASSERT_EQ(out, AlmList{alarm}) << name;
    EXPECT_EQ(alarm->getRootId(), c.rootId) << name;
    EXPECT_EQ(tracedAt(4, 16, "~CCorrelateObjectVt, rootid(" + std::string(c.oldRootId) + ") + masks("),
              c.limitTrace)
        << name;
    if (c.limitTrace) {
      std::string masks;
      Korvufm::Set2String(c.masks, masks);
      EXPECT_TRUE(tracedAt(
          4, 16, "rootid(" + std::string(c.oldRootId) + ") + masks(" + masks + ") size is bigger than 3"))
          << name;
    }
    const std::string mergeTrace =
        "~CCorrelateObjectVt, strRootID(" + std::string(c.oldRootId) + ") + rootid(" + c.rootId + ")";
    EXPECT_EQ(tracedAt(3, 16, mergeTrace), *c.oldRootId != '\0')
        << name;  // only when there was an old root ID
    EXPECT_TRUE(endsWith(longTrace(), ";" + std::string(c.rootSet) + "#")) << name << ": " << longTrace();
    EXPECT_EQ(alarm->cLevel, 4) << name;  // the fact's level, unchanged here, written back
  }
}

TEST_F(Settlement, AFactSettledThreeSecondsPastDueIsMarkedLate) {
  struct Case {
    const char* name;
    std::int64_t builtAt;  // construction, which is when the fact is due here
    std::int64_t settledAfter;
    bool late;
  };
  const Case cases[] = {
      {"3 s past due", kStartMillis, 3000, true},
      {"1 ms short", kStartMillis, 2999, false},
      {"a minute past due", kStartMillis, 60000, true},
      {"not yet", kStartMillis, 0, false},
      // 32-bit millisecond counts would wrap between the two times and get both of these wrong.
      {"late, due + 3 s just below 2^32 ms", k2Pow32 - 3100, 3200, true},
      {"not late, due + 3 s just above 2^32 ms", k2Pow32 + 100 - 3000, 2850, false},
  };
  long csn = 700;
  for (const Case& c : cases) {
    TraceClient::Instance()->clearCapture();
    HostClock::instance().setMillis(c.builtAt);
    AlmHandle alarm = record(++csn);
    CCorrelateObjectVt* fact = factOf(alarm);
    const std::int64_t now = c.builtAt + c.settledAfter;
    HostClock::instance().setMillis(now);

    const AlmList out = settle(fact);

    EXPECT_EQ(out, AlmList{alarm}) << c.name;
    const std::string line = longTrace();
    EXPECT_EQ(line.find(";" + std::to_string(now) + ";big2cost;") != std::string::npos, c.late)
        << c.name << ": " << line;
    const std::string lateTrace =
        "1~:" + std::to_string(static_cast<int>(now)) + " big2cost Csn(" + std::to_string(csn) + ")";
    EXPECT_EQ(tracedAt(3, 88, lateTrace), c.late) << c.name;
    EXPECT_FALSE(CCorrelateBuff::Instance(kEngine)->isUnderCorrelation(csn)) << c.name;
  }
}

TEST_F(Settlement, TheDueTimeMovedByTheLifetimeIsWhatCounts) {
  AlmHandle alarm = record(901);
  CCorrelateObjectVt* fact = factOf(alarm);
  fact->tvDueTime += ACE_Time_Value(60);  // as the insertion does for a 60 s lifetime
  HostClock::instance().advanceSeconds(62);
  settle(fact);
  EXPECT_EQ(longTrace().find("big2cost"), std::string::npos);
  EXPECT_FALSE(tracedAt(3, 88, "big2cost"));
}
