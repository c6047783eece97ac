// Persistence settings, clear matching, the correlated flag, the level table
// and the CSN list helpers.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/AlarmServices.h"

using namespace Korvufm;

namespace {

// Fills the five fields that go into the match key, plus the CSN, which must stay out of it. The
// other fields keep what makeAlarm gave them.
AlmHandle fault(const std::string& neFdn, const std::string& fdn, int group, int alarmId,
                const std::string& location, int csn) {
  AlmHandle alarm = makeAlarm();
  alarm->strNeFdn = neFdn;
  alarm->strFdn = fdn;
  alarm->setGroupId(group);
  alarm->lAlarmId = alarmId;
  alarm->strLocation = location;
  alarm->lCsn = csn;
  return alarm;
}

// Checks the return code and the entry name on each use, so the callers compare only values.
// EXPECT is used because ASSERT needs a function that returns void. After a failure the caller
// still goes on with whatever value was written.
std::string matchValue(const AlmHandle& alarm) {
  std::string name, value;
  EXPECT_EQ(XRFMAlarmDefineUtil::CreateAlmMatchInfo(alarm, name, value), 0);
  EXPECT_EQ(name, XRFMAlarmDefineUtil::kMatchName);
  return value;
}

}  // namespace

// The manager is one object for the whole process. The first style check therefore needs a manager
// that nobody has set yet, and the style stays at 2 after this test.
TEST(PersistSettings, StyleAndFlag) {
  CAlmPersistSettingMgr* mgr = CAlmPersistSettingMgr::Instance();
  EXPECT_EQ(mgr, CAlmPersistSettingMgr::Instance());
  EXPECT_EQ(mgr->GetPersistStyle(), 0);
  mgr->setPersistStyle(2);
  EXPECT_EQ(mgr->GetPersistStyle(), 2);

  AlmHandle alarm = makeAlarm();
  EXPECT_FALSE(CAlmPersistSettingMgr::IsAlarmHasPersistFlag(alarm));
  // Any value other than 0 counts as a flag, negative ones too. The same record is used for each
  // value, so every call must also overwrite the one before.
  for (int flag : {6, -1, 1}) {
    CAlmPersistSettingMgr::SetPersistFlag(alarm, flag);
    EXPECT_EQ(alarm->getPersistFlag(), flag);
    EXPECT_TRUE(CAlmPersistSettingMgr::IsAlarmHasPersistFlag(alarm)) << flag;
  }
  // Setting 0 is how the mark is taken off again.
  CAlmPersistSettingMgr::SetPersistFlag(alarm, 0);
  EXPECT_FALSE(CAlmPersistSettingMgr::IsAlarmHasPersistFlag(alarm));

  AlmHandle none;
  CAlmPersistSettingMgr::SetPersistFlag(none, 6);  // no record: nothing to mark
  EXPECT_FALSE(CAlmPersistSettingMgr::IsAlarmHasPersistFlag(none));
}

// The key is made of NE, object, group, alarm ID and location, so a later clear can find its fault
// although CSN and level differ. Each of the five is changed alone below to show that it counts.
TEST(ClearMatch, EntryNamesTheFaultNotTheOccurrence) {
  const std::string key = matchValue(fault("NE=1", "NE=1,Board=3", 1, 100, "slot=3", 17));
  // The fields are joined by "|" in the order of the arguments of fault. The CSN 17 does not
  // appear.
  EXPECT_EQ(key, "NE=1|NE=1,Board=3|1|100|slot=3");
  // Another occurrence of the same fault (new CSN, level, times) has the same key.
  AlmHandle again = fault("NE=1", "NE=1,Board=3", 1, 100, "slot=3", 18);
  again->cLevel = 1;
  EXPECT_EQ(matchValue(again), key);
  // Any identifying field makes it another fault.
  for (const AlmHandle& other : {fault("NE=2", "NE=1,Board=3", 1, 100, "slot=3", 17),
                                 fault("NE=1", "NE=1,Board=4", 1, 100, "slot=3", 17),
                                 fault("NE=1", "NE=1,Board=3", 2, 100, "slot=3", 17),
                                 fault("NE=1", "NE=1,Board=3", 1, 101, "slot=3", 17),
                                 fault("NE=1", "NE=1,Board=3", 1, 100, "slot=4", 17)})
    EXPECT_NE(matchValue(other), key);
  // A "|" inside a text cannot make two faults collide.
  EXPECT_NE(matchValue(fault("a|b", "c", 1, 1, "", 1)), matchValue(fault("a", "b|c", 1, 1, "", 1)));
  EXPECT_EQ(matchValue(fault("a|b\\", "", 1, 1, "", 1)), "a\\|b\\\\||1|1|");

  // Filled beforehand to show that the failing call empties both outputs instead of leaving old
  // text in them.
  std::string name = "stale", value = "stale";
  EXPECT_EQ(XRFMAlarmDefineUtil::CreateAlmMatchInfo(AlmHandle(), name, value), -1);
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(value.empty());
}

TEST(ClearMatch, ManagerKeepsEventsInOrderUntilCleared) {
  CFMClearMatchMgr* mgr = CFMClearMatchMgr::instance();
  mgr->clear();
  EXPECT_EQ(mgr->processEvent(10, {{"faultKey", "k1"}}), 0);
  EXPECT_EQ(mgr->processEvent(11, {{"a", "1"}, {"b", "2"}}), 0);
  const std::list<FMNameValue_t> kept{{"c", "3"}};  // the caller's: copied, left whole
  EXPECT_EQ(mgr->processEvent(12, kept), 0);
  EXPECT_EQ(kept, (std::list<FMNameValue_t>{{"c", "3"}}));
  const auto events = mgr->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, 10);
  EXPECT_EQ(events[0].second, (std::list<FMNameValue_t>{{"faultKey", "k1"}}));
  EXPECT_EQ(events[1].first, 11);
  EXPECT_EQ(events[1].second.size(), 2u);
  EXPECT_EQ(events[2].second, kept);
  EXPECT_EQ(mgr->totalEvents(), 3u);
  mgr->clear();
  EXPECT_TRUE(mgr->events().empty());
  EXPECT_EQ(mgr->totalEvents(), 0u);
}

// Four threads add 250 events each to the one manager. The test compares counts only, as the order
// between threads is not fixed.
TEST(ClearMatch, ConcurrentEventsAreAllKept) {
  CFMClearMatchMgr* mgr = CFMClearMatchMgr::instance();
  mgr->clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([mgr, t] {
      // The keys do not overlap: thread 3, for example, sends 3000 to 3249.
      for (int i = 0; i < 250; ++i) mgr->processEvent(10, {{"faultKey", std::to_string(t * 1000 + i)}});
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mgr->events().size(), 1000u);
  EXPECT_EQ(mgr->totalEvents(), 1000u);
}

// Both records are marked, and each handle is looked at on its own, so an empty one does not keep
// the other from being marked.
TEST(HostHelpers, CorrelativeFlagMarksBothRecords) {
  AlmHandle root = makeAlarm(), child = makeAlarm(), bystander = makeAlarm();
  setCorrelativeFlag(root, child);
  EXPECT_TRUE(root->isCorrelative());
  EXPECT_TRUE(child->isCorrelative());
  EXPECT_FALSE(bystander->isCorrelative());
  setCorrelativeFlag(AlmHandle(), bystander);  // a missing root does not stop the child
  EXPECT_TRUE(bystander->isCorrelative());
}

// The table is also a single shared object: 1 is its value before anyone sets it, and it stays at
// 2 after this test.
TEST(HostHelpers, LevelTableMostSevereLevel) {
  CRecStringMap* levels = CRecStringMap::Instance();
  EXPECT_EQ(levels->getAlmLevelMin(), 1);
  levels->setAlmLevelMin(2);
  EXPECT_EQ(levels->getAlmLevelMin(), 2);
}

// The result counts the numbers that are new in the set, not the items read. An item must be a
// number as a whole: "12y" is dropped, not read as 12.
TEST(HostHelpers, String2LongSetTable) {
  struct Case {
    const char* text;
    const char* sep;
    std::set<long> expected;
    int added;
  };
  const Case cases[] = {
      {"10,20,30", ",", {10, 20, 30}, 3},
      {"30,10,20", ",", {10, 20, 30}, 3},
      {"5,5,5", ",", {5}, 1},  // duplicates count once
      {"", ",", {}, 0},
      {",,7,,", ",", {7}, 1},                            // empty items skipped
      {"4,x,8,12y,,", ",", {4, 8}, 2},                   // bad items skipped
      {" 4 , 8 ", ",", {4, 8}, 2},                       // blanks around an item
      {"-3,+4,-,+", ",", {-3, 4}, 2},                    // signs; a lone sign is not a number
      {"1,99999999999999999999,2", ",", {1, 2}, 2},      // out of range
      {"&1205&1311&1400&", "&", {1205, 1311, 1400}, 3},  // correlation-ID text
      {"1::2::::3", "::", {1, 2, 3}, 3},                 // a longer separator
      {"42", "", {42}, 1},                               // no separator: one item
      {"4 2", ",", {}, 0},                               // a blank inside is not a number
  };
  for (const Case& c : cases) {
    // A new set for each case, because String2LongSet adds to its output and does not clear it.
    std::set<long> out;
    EXPECT_EQ(String2LongSet(c.text, c.sep, out), c.added) << '"' << c.text << '"';
    EXPECT_EQ(out, c.expected) << '"' << c.text << '"';
  }
  std::set<long> existing{10, 20};
  // Two numbers are read, but 20 is already there, so only 30 counts and the result is 1.
  EXPECT_EQ(String2LongSet("20,30", ",", existing), 1);  // adds to what is there
  EXPECT_EQ(existing, (std::set<long>{10, 20, 30}));
}

// Unlike the reading helpers, Set2String replaces its output, so the "stale" text must be gone.
// Reading the text back must give the same set, with negative numbers and the 32-bit limits
// included.
TEST(HostHelpers, Set2StringRendersAscendingAndRoundTrips) {
  struct Case {
    std::set<long> set;
    const char* text;
  };
  for (const Case& c :
       {Case{{}, ""}, Case{{7}, "7"}, Case{{30, 10, 20}, "10,20,30"}, Case{{-5, 0, 5}, "-5,0,5"},
        Case{{2147483647L, -2147483648L}, "-2147483648,2147483647"}}) {
    std::string text = "stale";
    Set2String(c.set, text);
    EXPECT_EQ(text, c.text);
    std::set<long> back;
    String2LongSet(text, ",", back);
    EXPECT_EQ(back, c.set) << c.text;
  }
}

TEST(HostHelpers, String2LongListKeepsOrderAndDuplicates) {
  std::list<long> out{1};
  EXPECT_EQ(String2LongList("&7&9&9&", "&", out), 3);
  EXPECT_EQ(out, (std::list<long>{1, 7, 9, 9}));
  out.clear();
  EXPECT_EQ(String2LongList("30,x,10,,30", ",", out), 3);
  EXPECT_EQ(out, (std::list<long>{30, 10, 30}));

  // The vector form reads the same numbers, after what it already holds.
  std::vector<long> numbers{1};
  EXPECT_EQ(String2LongVector("&7&9&9&", "&", numbers), 3);
  EXPECT_EQ(numbers, (std::vector<long>{1, 7, 9, 9}));
  numbers.clear();
  EXPECT_EQ(String2LongVector("30,x,10,,30", ",", numbers), 3);
  EXPECT_EQ(numbers, (std::vector<long>{30, 10, 30}));
}
