// How `diff` classes a changed alarm from the records of two replays, and
// what its text prints of each class.
#include <gtest/gtest.h>

#include <sstream>

#include "diff/DiffReport.h"

namespace {

using fmcorr::ChangeClass;
using fmcorr::RecordRole;
using fmcorr::ResultRecord;

// Builds the records of two small replays by hand, compares them with compareReplays() and checks
// the class given to each alarm, the counts per class, and the output of printDiff() and
// diffPageData(). handedBack() and discarded() make single records; side() and results() wrap them
// as one replay of CSN 1. A test changes only the arguments that matter to it, since the defaults
// of handedBack() describe an unmasked alarm of level 3 in group &1&, handed back after 60
// seconds. Nothing is replayed here, so no rules or alarm files are needed.
ResultRecord handedBack(const std::string& roots = "", int level = 3, const std::string& corrId = "&1&",
                        std::int64_t atMillis = 60000) {
  ResultRecord record;
  record.level = level;
  record.roots = roots;
  std::istringstream csns(roots);
  // The roots are kept both as text and as numbers: "8 9" gives 8 and 9, and an empty text gives
  // none, which is an alarm that is not masked.
  for (long csn; csns >> csn;) record.rootCsns.push_back(csn);
  record.corrId = corrId;
  record.atMillis = atMillis;
  return record;
}

ResultRecord discarded() {
  ResultRecord record;
  record.discarded = true;
  return record;
}

// What one replay wrote for the alarm. With alarm false and clearAdded false it wrote nothing, as
// when only the other replay handed the alarm back.
struct Side {
  bool alarm = true;  // the alarm's own record is written
  ResultRecord own;
  bool clearAdded = false;
  ResultRecord clear;
};

Side side(const ResultRecord& own) { return {true, own, false, {}}; }

struct Case {
  const char* name;
  Side was, is;
  ChangeClass expected;
  // Compared as the start of the change text, so a row may stop early, as "handed back 60 s" does.
  const char* printed;  // what the alarm's own line says changed; empty: no such line
};

fmcorr::ReplayResults results(const Side& side) {
  fmcorr::ReplayResults replay;
  // A record is entered only when its flag is set. An absent key, not an empty record, is what
  // tells that a replay did not write one.
  if (side.alarm) replay.records[{1, RecordRole::kAlarm}] = side.own;
  if (side.clearAdded) replay.records[{1, RecordRole::kClearAdded}] = side.clear;
  return replay;
}

TEST(DiffClass, EachAlarmIsClassedByTheMostImportantOfItsChanges) {
  // Each of the first rows changes one thing; the later ones combine changes to fix which wins.
  // The printed parts keep an order of their own: masking, level, hand-back time, correlation ID.
  // Times are given in milliseconds and printed in seconds, so 60000 -> 5000 reads as 60 s -> 5 s.
  const Case cases[] = {
      {"masked -> not masked", side(handedBack("9")), side(handedBack()), ChangeClass::kNowUnmasked,
       "masked under 9 -> not masked"},
      {"not masked -> masked", side(handedBack()), side(handedBack("9")), ChangeClass::kNowMasked,
       "not masked -> masked under 9"},
      {"masked -> discarded", side(handedBack("9")), side(discarded()), ChangeClass::kNowDiscarded,
       "masked under 9 -> discarded"},
      {"discarded -> handed back", side(discarded()), side(handedBack()), ChangeClass::kNowHandedBack,
       "discarded -> not masked"},
      {"roots", side(handedBack("9")), side(handedBack("8 9")), ChangeClass::kRoots,
       "masked under 9 -> masked under 8 9"},
      {"level", side(handedBack("", 3)), side(handedBack("", 4)), ChangeClass::kLevel, "level 3 -> 4"},
      {"correlation group", side(handedBack("", 3, "&1&")), side(handedBack("", 3, "&2&")),
       ChangeClass::kGroup, "correlation ID &1& -> &2&"},
      {"hand-back time only", side(handedBack("", 3, "&1&", 60000)), side(handedBack("", 3, "&1&", 5000)),
       ChangeClass::kTiming, "handed back 60 s after arrival -> 5 s after arrival"},
      // Several changes in one alarm: classed by the first, every one printed.
      {"roots, level and time", side(handedBack("9", 3, "&1&", 60000)), side(handedBack("8", 4, "&1&", 5000)),
       ChangeClass::kRoots, "masked under 9 -> masked under 8; level 3 -> 4; handed back 60 s"},
      {"level, group and time", side(handedBack("", 3, "&1&", 60000)), side(handedBack("", 2, "&7&", 1000)),
       ChangeClass::kLevel,
       "level 3 -> 2; handed back 60 s after arrival -> 1 s after arrival; correlation ID"},
      {"unmasked, level and group", side(handedBack("9", 3, "&9&")), side(handedBack("", 5, "&1&")),
       ChangeClass::kNowUnmasked, "masked under 9 -> not masked; level 3 -> 5; correlation ID &9& -> &1&"},
      {"clear added, no longer",
       {true, handedBack(), true, handedBack()},
       side(handedBack()),
       ChangeClass::kClearAdded,
       ""},
      // The own record's change outranks that of the clear added after it.
      {"discarded, and so no clear added",
       {true, handedBack(), true, handedBack()},
       side(discarded()),
       ChangeClass::kNowDiscarded,
       "not masked -> discarded"},
      {"handed back by the old replay only",
       side(handedBack()),
       {false, {}, false, {}},
       ChangeClass::kOther,
       "not masked -> not handed back"},
  };
  std::map<long, fmcorr::InputAlarm> alarms;
  alarms[1] = {1, 3, 0, "1/200", "NE=1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fmcorr::ReplayResults was = results(c.was), is = results(c.is);
    const fmcorr::ReplayDiff diff = fmcorr::compareReplays(alarms, was, is);
    // One entry for the alarm even where both its own record and its added clear differ between
    // the replays.
    ASSERT_EQ(diff.alarmsChanged.size(), 1u);
    EXPECT_EQ(diff.alarmsChanged[0].changeClass, c.expected)
        << fmcorr::changeClassInfo(diff.alarmsChanged[0].changeClass).word;
    // An alarm is counted in its one class and nowhere else. The row that changes roots, level and
    // time adds 1 to kRoots and 0 to kLevel and kTiming.
    for (const fmcorr::ChangeClassInfo& info : fmcorr::changeClasses())
      EXPECT_EQ(diff.perClass[static_cast<std::size_t>(info.changeClass)],
                info.changeClass == c.expected ? 1u : 0u)
          << info.word;
    std::ostringstream out;
    fmcorr::printDiff(out, diff);
    const std::string heading = std::string(fmcorr::changeClassInfo(c.expected).word) + ": " +
                                fmcorr::changeClassInfo(c.expected).title + " (1 alarm)\n";
    EXPECT_NE(out.str().find(heading), std::string::npos) << out.str();
    // When only the added clear differs, the alarm's own record has no change to describe, so
    // there is no such line to look for.
    if (*c.printed) {
      EXPECT_NE(out.str().find("  csn 1  1/200  NE=1  fault: " + std::string(c.printed)), std::string::npos)
          << out.str();
    }
  }
}

TEST(DiffClass, AnUnchangedAlarmIsInNoClass) {
  std::map<long, fmcorr::InputAlarm> alarms;
  alarms[1] = {};
  // A masked alarm, so that being masked is not itself taken for a change.
  const fmcorr::ReplayResults same = results(side(handedBack("9")));
  const fmcorr::ReplayDiff diff = fmcorr::compareReplays(alarms, same, same);
  EXPECT_TRUE(diff.alarmsChanged.empty());
  std::ostringstream out;
  fmcorr::printDiff(out, diff);
  EXPECT_NE(out.str().find("0 of 1 alarm change"), std::string::npos) << out.str();
  // The two spaces and "csn" begin an alarm's line, so their absence means that no alarm is
  // listed.
  EXPECT_EQ(out.str().find("  csn "), std::string::npos) << out.str();
}

TEST(DiffClass, OnlyPrintsTheAlarmsOfTheClassesAskedForAfterEveryCount) {
  std::map<long, fmcorr::InputAlarm> alarms;
  fmcorr::ReplayResults was, is;
  // csn 1 discarded now, 2 unmasked, 3 and 4 handed back later.
  was.records[{1, RecordRole::kAlarm}] = handedBack("9");
  is.records[{1, RecordRole::kAlarm}] = discarded();
  was.records[{2, RecordRole::kAlarm}] = handedBack("9");
  is.records[{2, RecordRole::kAlarm}] = handedBack();
  for (long csn : {3L, 4L}) {
    // Only the time differs, 60000 ms against 5000 ms, which puts CSNs 3 and 4 in kTiming.
    was.records[{csn, RecordRole::kAlarm}] = handedBack("", 3, "&1&", 60000);
    is.records[{csn, RecordRole::kAlarm}] = handedBack("", 3, "&1&", 5000);
  }
  for (long csn = 1; csn <= 4; ++csn) alarms[csn] = {1, 3, 0, "1/200", "NE=" + std::to_string(csn)};
  const fmcorr::ReplayDiff diff = fmcorr::compareReplays(alarms, was, is);
  struct Only {
    std::vector<ChangeClass> classes;
    std::vector<long> listed;
  };
  // No class asked for means all are listed. kLevel is a valid class that no alarm here falls in:
  // nothing is listed, but the counts still appear.
  const Only cases[] = {
      {{}, {1, 2, 3, 4}},
      {{ChangeClass::kNowDiscarded}, {1}},
      {{ChangeClass::kTiming}, {3, 4}},
      {{ChangeClass::kTiming, ChangeClass::kNowUnmasked}, {2, 3, 4}},
      {{ChangeClass::kLevel}, {}},
  };
  for (const Only& only : cases) {
    std::ostringstream out;
    fmcorr::printDiff(out, diff, only.classes);
    const std::string text = out.str();
    // The counts of every class come first, whatever is listed.
    EXPECT_EQ(text.find("4 of 4 alarms change\n"), 0u) << text;
    EXPECT_NE(text.find("  now-discarded     handed back -> discarded"), std::string::npos) << text;
    // Spaces included, so this also fixes the column widths of the table of counts.
    EXPECT_NE(text.find("  timing            hand-back time only                                    2\n"),
              std::string::npos)
        << text;
    for (long csn = 1; csn <= 4; ++csn) {
      // Each CSN is checked both ways: listed when its class was asked for, and absent otherwise.
      const bool listed = std::find(only.listed.begin(), only.listed.end(), csn) != only.listed.end();
      EXPECT_EQ(text.find("  csn " + std::to_string(csn) + "  1/200  NE=" + std::to_string(csn)) !=
                    std::string::npos,
                listed)
          << "csn " << csn << "\n"
          << text;
    }
  }
}

TEST(DiffClass, EveryWordNamesItsClassAndNoOtherWordDoes) {
  for (const fmcorr::ChangeClassInfo& info : fmcorr::changeClasses()) {
    ChangeClass found;
    ASSERT_TRUE(fmcorr::changeClassByWord(info.word, found)) << info.word;
    EXPECT_EQ(found, info.changeClass);
    // The addresses are compared: changeClassInfo() must return the very entry of changeClasses(),
    // not an equal copy.
    EXPECT_EQ(&fmcorr::changeClassInfo(found), &info);
  }
  ChangeClass found;
  // Near misses of real words: a capital, a trailing space, a part of "now-masked". Only an exact
  // match is accepted, and the empty word names no class.
  for (const char* word : {"", "Timing", "timing ", "masked", "all"})
    EXPECT_FALSE(fmcorr::changeClassByWord(word, found)) << word;
}

}  // namespace

namespace {

// Uses handedBack() and discarded() from the block above, which is possible because all unnamed
// namespaces of one source file are the same namespace.
TEST(DiffClassPage, ListsTheMostImportantClassesFirstWhenItCannotListEveryRecord) {
  // Ten alarms only handed back sooner, by CSN before the one now discarded.
  std::map<long, fmcorr::InputAlarm> alarms;
  fmcorr::ReplayResults was, is;
  for (long csn = 1; csn <= 10; ++csn) {
    was.records[{csn, RecordRole::kAlarm}] = handedBack("", 3, "&1&", 60000);
    is.records[{csn, RecordRole::kAlarm}] = handedBack("", 3, "&1&", 5000);
  }
  was.records[{11, RecordRole::kAlarm}] = handedBack("9");
  is.records[{11, RecordRole::kAlarm}] = discarded();
  for (long csn = 1; csn <= 11; ++csn) alarms[csn] = {1, 3, 0, "1/200", "NE=" + std::to_string(csn)};
  const fmcorr::ReplayDiff diff = fmcorr::compareReplays(alarms, was, is);
  // The last argument is the limit on rows. With 4 places for 11 alarms, the discarded one takes
  // the first, three of the ten timing changes take the rest, and 11 - 4 = 7 are left out.
  const nlohmann::json page = fmcorr::diffPageData(diff, alarms, "old.xml", "new.xml", "alarms.jsonl", 4);
  ASSERT_EQ(page["rows"].size(), 4u);
  EXPECT_EQ(page["rows"][0]["csn"], 11);
  EXPECT_EQ(page["rows"][0]["class"], "now-discarded");
  EXPECT_EQ(page["rows"][0]["kind"], "1/200");
  EXPECT_EQ(page["rows"][0]["ne"], "NE=11");
  // Inside a class the lowest CSN comes first, so CSN 1 follows CSN 11 only because its class
  // matters less.
  EXPECT_EQ(page["rows"][1]["csn"], 1);
  EXPECT_EQ(page["rowsLeftOut"], 7);
  for (const nlohmann::json& entry : page["classes"]) {
    const std::string word = entry["word"];
    // The count of a class covers all its alarms, the listed number only those that found a row:
    // 10 and 3 for timing. Any other class must show 0 for both.
    const std::size_t alarmsIn = word == "now-discarded" ? 1 : word == "timing" ? 10 : 0;
    const std::size_t listed = word == "now-discarded" ? 1 : word == "timing" ? 3 : 0;
    EXPECT_EQ(entry["alarms"], alarmsIn) << word;
    EXPECT_EQ(entry["listed"], listed) << word;
  }
}

}  // namespace
