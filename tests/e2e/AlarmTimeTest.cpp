// The times of an alarm line: seconds since 1970 or ISO 8601 text, read to
// the millisecond; and arrival in file order: an alarm without `at` arrives
// at the later of its occur_utc and the arrival above it (counted when it
// came late), an `at` that goes backwards is named with both lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplayFixture.h"
#include "common/AlarmCheck.h"
#include "common/AlarmFile.h"
#include "common/AlarmLine.h"
#include "common/TimeText.h"

namespace {

// 1767225600 seconds times 1000. The expected values below add plain milliseconds to it, and the
// JSON lines of the later tests write the same instant in seconds, so the two forms must change
// together.
const std::int64_t k2026 = 1767225600000;  // 2026-01-01T00:00:00Z in milliseconds

// Two tables go through parseTimeText: texts it must accept, with the exact instant, and texts it
// must refuse, with a piece of the message. The end goes the other way, from milliseconds to text.
TEST(AlarmTimeText, IsReadToTheMillisecondWithItsZone) {
  // The first eight rows spell one instant in different ways: 19:30 at -04:30 is 24:00 UTC, so
  // midnight of the next day. A fraction is read by its place and not as a count, so ",25" is 250
  // ms. Rounding may carry through every field: 23:59:59.9996 on 31 December becomes the new year.
  const struct {
    const char* text;
    // Milliseconds since 1970 in UTC, negative before it.
    std::int64_t millis;
  } good[] = {
      {"2026-01-01T00:00:00Z", k2026},
      {"2026-01-01t00:00:00z", k2026},
      {"2026-01-01 00:00:00Z", k2026},
      {"2026-01-01T01:00:00+01:00", k2026},
      {"2026-01-01T01:00:00+0100", k2026},
      {"2026-01-01T01:00:00+01", k2026},
      {"2025-12-31T19:30:00-04:30", k2026},
      {"2026-01-01T00:00:00-00:00", k2026},
      {"2026-01-01T00:00:00.250Z", k2026 + 250},
      {"2026-01-01T00:00:00,25Z", k2026 + 250},
      {"2026-01-01T00:00:00.2Z", k2026 + 200},
      {"2026-01-01T01:00:00.250+01:00", k2026 + 250},
      // Past the millisecond: rounded to the nearest, half up.
      {"2026-01-01T00:00:00.2504Z", k2026 + 250},
      {"2026-01-01T00:00:00.2505Z", k2026 + 251},
      {"2026-01-01T00:00:00.123456789Z", k2026 + 123},
      {"2025-12-31T23:59:59.9996Z", k2026},
      {"1970-01-01T00:00:00Z", 0},
      {"2038-01-19T03:14:07Z", 2147483647000},
      {"2028-02-29T00:00:00Z", 1835395200000},
      {"1969-12-31T23:59:59.500Z", -500},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    // No row expects -1, so a parse that leaves its output untouched fails even in the 1970 row,
    // where the right answer is 0.
    std::int64_t millis = -1;
    std::string problem;
    EXPECT_TRUE(fmcorr::parseTimeText(c.text, millis, problem)) << problem;
    EXPECT_EQ(millis, c.millis);
  }
  // The rows separate the kinds of refusal: a good time without a zone has a message of its own,
  // while a wrong shape, a date not in the calendar, an hour or second out of range and an
  // impossible offset have others. Digits alone are refused here, since seconds since 1970 count
  // only as a JSON number. The last row shows that a long text is quoted up to 40 characters, then
  // "...".
  const struct {
    const char* text;
    const char* problem;
  } bad[] = {
      {"2026-12-01T10:00:00",
       "'2026-12-01T10:00:00' has no time zone (end it with Z for UTC or an offset such as +01:00)"},
      {"2026-12-01T10:00:00.250", "'2026-12-01T10:00:00.250' has no time zone"},
      {"2026-12-01",
       "'2026-12-01' is not a time (seconds since 1970, or ISO 8601 text such as "
       "2026-12-01T10:00:00Z)"},
      {"2026-12-01T10:00Z", "'2026-12-01T10:00Z' is not a time"},
      {"1767225600", "'1767225600' is not a time"},
      {"2026-12-01T10:00:00Zjunk", "is not a time"},
      {"2026-12-01T10:00:00.Z", "is not a time"},
      {"2026-12-01T10:00:00+1", "is not a time"},
      {"2026-12-01T10:00:00+01:0", "is not a time"},
      {" 2026-12-01T10:00:00Z", "is not a time"},
      {"2026-02-29T10:00:00Z", "'2026-02-29T10:00:00Z' is no date of the calendar"},
      {"2026-13-01T10:00:00Z", "is no date of the calendar"},
      {"2026-12-00T10:00:00Z", "is no date of the calendar"},
      {"2026-12-01T24:00:00Z", "'2026-12-01T24:00:00Z' is no time of day (00:00:00 to 23:59:59)"},
      {"2026-12-01T23:59:60Z", "is no time of day"},
      {"2026-12-01T10:00:00+24:00",
       "'2026-12-01T10:00:00+24:00' has no such offset from UTC (-23:59 to +23:59)"},
      {"2026-12-01T10:00:00Z and a great deal more text after it",
       "'2026-12-01T10:00:00Z and a great deal mo...' is not a time"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    std::int64_t millis = 0;
    std::string problem;
    EXPECT_FALSE(fmcorr::parseTimeText(c.text, millis, problem));
    // A search and not a comparison, so a row may give just the telling part of the message.
    // FillsTheRecordsTimes compares whole messages.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  // The fraction is left out when it is zero and has three digits otherwise. For -500 the second
  // must be rounded down, to -1, with 500 ms left over; division towards zero would land in 1970.
  EXPECT_EQ(fmcorr::utcText(k2026), "2026-01-01T00:00:00Z");
  EXPECT_EQ(fmcorr::utcText(k2026 + 250), "2026-01-01T00:00:00.250Z");
  EXPECT_EQ(fmcorr::utcText(-500), "1969-12-31T23:59:59.500Z");
}

// Each time field of a line, as text or a number, as the record and the
// arrival keep it.
TEST(AlarmTimeText, FillsTheRecordsTimes) {
  // Left open after the comma: each row adds its fields without a leading comma, and the loops add
  // the closing brace.
  const std::string head = "{\"csn\":1,\"group\":1,\"alarm\":100,";
  // Whole seconds are cut downwards, not rounded: 05.999 gives ...605, and half a second before
  // 1970 gives -1, where -500 / 1000 in C++ would give 0. That row needs its `at`, because a time
  // before 1970 cannot serve as the arrival.
  const struct {
    std::string fields;
    // In whole seconds; 0 where the line does not give the field.
    std::int32_t occurUtc, clearUtc;
    std::int64_t atMillis;
  } good[] = {
      {"\"occur_utc\":1767225600", 1767225600, 0, k2026},
      {"\"occur_utc\":\"2026-01-01T01:00:00+01:00\"", 1767225600, 0, k2026},
      // The record keeps whole seconds; without `at` the arrival keeps the fraction.
      {"\"occur_utc\":\"2026-01-01T00:00:00.750Z\"", 1767225600, 0, k2026 + 750},
      {"\"occur_utc\":\"1969-12-31T23:59:59.500Z\",\"at\":1767225600", -1, 0, k2026},
      {"\"at\":\"2026-01-01T00:00:00.250Z\"", 0, 0, k2026 + 250},
      {"\"at\":1767225600.25", 0, 0, k2026 + 250},
      {"\"occur_utc\":1767225000,\"at\":\"2026-01-01T00:00:00Z\",\"cleared\":1,"
       "\"clear_utc\":\"2026-01-01T00:00:05.999Z\"",
       1767225000, 1767225605, k2026},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.fields);
    fmcorr::RecordedAlarm recorded;
    std::string problem;
    // ASSERT, because the checks below read the record that this call has to fill.
    ASSERT_TRUE(fmcorr::parseAlarmLine(head + c.fields + "}", recorded, problem)) << problem;
    EXPECT_EQ(recorded.alarm->getOccurUtcTime(), c.occurUtc);
    EXPECT_EQ(recorded.alarm->getClearUtcTime(), c.clearUtc);
    EXPECT_EQ(recorded.atMillis, c.atMillis);
    // Plain division is enough here, since an arrival before 1970 is refused.
    EXPECT_EQ(recorded.alarm->getArrivedUtcTime(), c.atMillis / 1000);
  }
  // The range depends on the use of the time. occur_utc for the record may go back to 1901, the
  // span of a signed 32-bit count of seconds, but an arrival starts at 1970. So
  // 1969-12-31T23:59:59Z is refused as occur_utc only when `at` is absent and it has to stand in
  // for it. The row for 2038 gives an `at` so that the record's range is the one that refuses it.
  const struct {
    std::string fields;
    const char* problem;
  } bad[] = {
      {"\"occur_utc\":\"2026-01-01T00:00:00\"",
       "field 'occur_utc': '2026-01-01T00:00:00' has no time zone (end it with Z for UTC or an offset such "
       "as "
       "+01:00)"},
      {"\"occur_utc\":1767225600,\"clear_utc\":\"tomorrow\"",
       "field 'clear_utc': 'tomorrow' is not a time (seconds since 1970, or ISO 8601 text such as "
       "2026-12-01T10:00:00Z)"},
      {"\"at\":\"2026-01-01T00:00:00+25:00\"",
       "field 'at': '2026-01-01T00:00:00+25:00' has no such offset from UTC (-23:59 to +23:59)"},
      {"\"at\":\"1969-12-31T23:59:59Z\"",
       "field 'at': '1969-12-31T23:59:59Z' is out of range (1970-01-01T00:00:00Z..2038-01-19T03:14:07Z)"},
      {"\"occur_utc\":\"1969-12-31T23:59:59Z\"",
       "field 'occur_utc': '1969-12-31T23:59:59Z' is out of range "
       "(1970-01-01T00:00:00Z..2038-01-19T03:14:07Z)"
       " for the arrival ('at' is absent)"},
      {"\"occur_utc\":\"2038-01-19T03:14:08Z\",\"at\":1",
       "field 'occur_utc': '2038-01-19T03:14:08Z' is out of range "
       "(1901-12-13T20:45:52Z..2038-01-19T03:14:07Z)"},
      {"\"at\":true", "field 'at': not a time (seconds since 1970, or ISO 8601 text)"},
      // Numbers stay as they were: occur_utc whole.
      {"\"occur_utc\":1767225600.5", "field 'occur_utc': 1767225600.5 is not a whole number"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.fields);
    fmcorr::RecordedAlarm recorded;
    std::string problem;
    EXPECT_FALSE(fmcorr::parseAlarmLine(head + c.fields + "}", recorded, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

// One whole line with its newline, so that calls can be joined into a block; `times` is raw JSON,
// without a comma at either end.
std::string alarm(int csn, const std::string& times) {
  return "{\"csn\":" + std::to_string(csn) + ",\"group\":1,\"alarm\":1," + times + "}\n";
}

// Without `at` the alarms keep their file order, each arriving at the later
// of its own occur_utc and the arrival above it; an `at` that goes backwards
// is refused, naming the field, the line above and both times.
TEST(AlarmArrival, FollowsTheFileOrderAndNamesTheFieldThatGoesBackwards) {
  const struct {
    const char* what;
    std::vector<std::string> blocks;
    long late;
    long badLine;
    std::string problem;
  } cases[] = {
      {"occur_utc going backwards, late twice",
       {alarm(1, "\"occur_utc\":20") + alarm(2, "\"occur_utc\":10") +
        alarm(3, "\"occur_utc\":\"1970-01-01T00:00:15Z\"") + alarm(4, "\"occur_utc\":25")},
       2,
       0,
       ""},
      {"late across blocks", {alarm(1, "\"occur_utc\":20"), alarm(2, "\"occur_utc\":19")}, 1, 0, ""},
      {"equal is not late", {alarm(1, "\"occur_utc\":20") + alarm(2, "\"occur_utc\":20")}, 0, 0, ""},
      {"late behind an at", {alarm(1, "\"at\":30") + alarm(2, "\"occur_utc\":20")}, 1, 0, ""},
      {"at going backwards",
       {alarm(1, "\"at\":20") + alarm(2, "\"at\":19.5")},
       0,
       2,
       "field 'at': arrival time goes backwards: 1970-01-01T00:00:19.500Z, after line 1 arrived at "
       "1970-01-01T00:00:20Z"},
      {"at before an arrival that occur_utc gave, a block earlier",
       {alarm(1, "\"occur_utc\":\"1970-01-01T00:00:20Z\"") + "\n",
        alarm(2, "\"at\":\"1970-01-01T00:00:19Z\"")},
       0,
       3,
       "field 'at': arrival time goes backwards: 1970-01-01T00:00:19Z, after line 1 arrived at "
       "1970-01-01T00:00:20Z"},
      {"at before a late arrival",
       {alarm(1, "\"at\":20") + alarm(2, "\"occur_utc\":5") + alarm(3, "\"occur_utc\":1,\"at\":10")},
       1,
       3,
       "field 'at': arrival time goes backwards: 1970-01-01T00:00:10Z, after line 2 arrived at "
       "1970-01-01T00:00:20Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One object for all blocks of a case, since the last arrival, the line number and the late
    // count carry over from block to block; a new one for each case.
    fmcorr::AlarmCheck check(1, [](std::int32_t) { return 0L; });
    long badLine = 0;
    std::string problem;
    bool good = true;
    for (const std::string& block : c.blocks) {
      good = check.checkBlock(block, badLine, problem);
      // Stops at the first refusal, so that badLine and problem still describe it below.
      if (!good) break;
    }
    EXPECT_EQ(good, c.badLine == 0);
    EXPECT_EQ(badLine, c.badLine);
    EXPECT_EQ(problem, c.problem);
    // Checked after a refusal too: late alarms above the bad line stay counted.
    EXPECT_EQ(check.late(), c.late);
  }
}

// Adds nothing to the fixture; it gives the replay test a suite name of its own.
class AlarmArrivalReplay : public ReplayFixture {};

// Read again, a late alarm arrives with the one above it, in file order; the
// summary counts it. The rule (mask port downs under a board fault on their
// NE, within 60 s) sees csn 2 in the same batch as csn 1 though it occurred
// earlier.
TEST_F(AlarmArrivalReplay, ALateAlarmArrivesWithTheOneAboveAndIsCounted) {
  // In UTC the four occur at 10, 4.5, 5 and 12 seconds past midnight. The second and third are
  // raised to 10, and the fourth, later than that, keeps its 12.
  write(
      "alarms.jsonl",
      "{\"csn\":1,\"group\":1,\"alarm\":100,\"ne_fdn\":\"NE=1\",\"occur_utc\":\"2026-01-01T01:00:10+01:00\"}"
      "\n"
      "{\"csn\":2,\"group\":1,\"alarm\":200,\"ne_fdn\":\"NE=1\",\"occur_utc\":\"2026-01-01T00:00:04.500Z\"}\n"
      "{\"csn\":3,\"group\":1,\"alarm\":200,\"ne_fdn\":\"NE=2\",\"occur_utc\":1767225605}\n"
      "{\"csn\":4,\"group\":1,\"alarm\":300,\"ne_fdn\":\"NE=1\",\"occur_utc\":1767225612}\n");
  fmcorr::AlarmFile file((work_ / "alarms.jsonl").string());
  std::string error;
  // check() goes over the file before next() hands out any alarm, so the late count is complete at
  // this point.
  ASSERT_TRUE(file.read(error) && file.check(error, 1)) << error;
  EXPECT_EQ(file.late(), 2);
  std::vector<std::pair<std::int32_t, std::int64_t>> arrivals;
  fmcorr::RecordedAlarm recorded;
  while (file.next(recorded)) {
    arrivals.emplace_back(recorded.alarm->lCsn, recorded.atMillis);
    EXPECT_EQ(recorded.alarm->getArrivedUtcTime(), recorded.atMillis / 1000);
  }
  const std::vector<std::pair<std::int32_t, std::int64_t>> expected = {
      {1, k2026 + 10000}, {2, k2026 + 10000}, {3, k2026 + 10000}, {4, k2026 + 12000}};
  EXPECT_EQ(arrivals, expected);
  // Still 2: handing the alarms out must not count the late ones again.
  EXPECT_EQ(file.late(), 2);

  ASSERT_EQ(replay("--alarms alarms.jsonl --out results.jsonl --db sqlite::memory:"), 0) << printed();
  // Matched as one string, so the order of the three lines and their spacing count as well. The
  // masked alarm is among the 4 handed back.
  EXPECT_TRUE(
      printedHas("alarms read          4\n"
                 "arrived late         2 (no 'at', occur_utc before the arrival above: taken in file "
                 "order, with that one)\n"
                 "records handed back  4\n"))
      << printed();
  // Only csn 2 is masked. csn 3 has the same alarm number but is on NE=2, where no alarm 100
  // arrived.
  EXPECT_TRUE(printedHas("masked               1\n")) << printed();
  // Without a late alarm the summary is as it was.
  write("alarms.jsonl", kAlarms);
  ASSERT_EQ(replay("--alarms alarms.jsonl --out results.jsonl --db sqlite::memory:"), 0) << printed();
  // With none late the line is missing altogether, not printed with a 0.
  EXPECT_FALSE(printedHas("arrived late")) << printed();
}

}  // namespace
