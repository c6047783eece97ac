// The HTML reports' data and page: the replay recorder's forest, limits and
// timeline, the data block no alarm text can break out of, and `diff
// --report` through the binary. Drawing them is the browser test's
// (tests/browser).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>
#include <vector>

#include "ReplayFixture.h"
#include "diff/DiffReport.h"
#include "report/AlarmOutcomes.h"
#include "report/ReplayReport.h"
#include "report/ReportHtml.h"

namespace {

using fmcorr::ReplayReport;
using fmcorr::ReportLimits;
using Json = nlohmann::json;

// Arrival is in whole seconds, while the handed-back times given to onForestAlarm and
// AlarmOutcomes are in milliseconds, so the same moment is 100 here and 100000 there. The CSN is
// narrowed to 32 bits, so a test's CSNs must fit in that.
Korvufm::AlmRecord_t alarm(long csn, const std::string& ne, const std::string& fdn, std::int32_t arrived) {
  Korvufm::AlmRecord_t record;
  record.lCsn = static_cast<std::int32_t>(csn);
  record.setGroupId(1);
  record.lAlarmId = 200;
  record.strNeFdn = ne;
  record.strFdn = fdn;
  record.setArrivedUtcTime(arrived);
  return record;
}

// Roots 1 and 10; 1 masks 2 and 3, 3 masks 4 (a masked alarm masking others
// is no root), 5 is masked under both roots.
ReplayReport smallForest(const ReportLimits& limits = ReportLimits()) {
  ReplayReport report(limits);
  // The first map gives the alarms directly under each masking alarm. The second is keyed by
  // (masking, masked) and gives the rule, so alarm 5 can carry rule 101 under 1 and rule 104 under
  // 10.
  report.setForest({{1, {2, 3, 5}}, {3, {4}}, {10, {5}}},
                   {{{1, 2}, 101}, {{1, 3}, 102}, {{3, 4}, 103}, {{1, 5}, 101}, {{10, 5}, 104}});
  for (long csn : {1, 2, 3, 4, 5, 10}) report.onForestAlarm(alarm(csn, "NE=1", "NE=1,Board=1", 100), 101500);
  return report;
}

// One alarm of the page's outcome columns, decoded as the page's script does.
struct Outcome {
  // Stays false when the CSN is not in the columns; the other fields then keep their defaults and
  // mean nothing.
  bool held = false;
  std::string flags;  // of handed back, masked, discarded, level changed, engine full: "hmdle"
  std::int64_t arrived = 0;
  // Whole seconds from arrival to being handed back or discarded; -1 while neither has happened.
  long after = -1;
  std::vector<std::pair<long, long>> maskedUnder;  // (alarm, rule)
  std::vector<long> discardedAfter;                // rules
};

// Splits a comma-separated column. An empty column gives an empty vector, so the decoding loops
// over masks and discards run zero times; text that is no number makes std::stol throw and fails
// the test.
std::vector<long> numbers(const Json& column) {
  std::vector<long> out;
  std::istringstream text(column.get<std::string>());
  for (std::string number; std::getline(text, number, ',');) out.push_back(std::stol(number));
  return out;
}

// Finds the alarm's row by adding up the CSN column, then reads that row from the other columns.
// Arrivals and the row numbers in the masks and discards are differences too, so they must be
// summed from the start and cannot be indexed directly.
Outcome outcomeOf(const Json& columns, long csn) {
  Outcome outcome;
  const std::vector<long> csns = numbers(columns["csn"]), arrivals = numbers(columns["arrived"]);
  long at = 0;
  std::int64_t arrived = 0;
  std::size_t index = 0;
  for (; index < csns.size(); ++index) {
    // CSNs and arrivals are stored as the difference from the row before: "10,10,10" stands for
    // CSNs 10, 20 and 30, so CSN 30 is found at index 2.
    at += csns[index];
    arrived += arrivals[index];
    if (at == csn) break;
  }
  if (index == csns.size()) return outcome;
  outcome.held = true;
  outcome.arrived = arrived;
  // Unlike the arrivals, this column holds plain values and is indexed directly.
  outcome.after = numbers(columns["after"])[index];
  // One letter per alarm, 'A' plus its flag bits: 'D' is 3, bits 0 and 1, which reads as "hm".
  const unsigned flags = static_cast<unsigned>(columns["code"].get<std::string>()[index] - 'A');
  for (unsigned bit = 0; bit < 5; ++bit) {
    if (flags & (1u << bit)) outcome.flags += "hmdle"[bit];
  }
  const std::vector<long> masks = numbers(columns["masks"]);
  std::size_t row = 0;
  // Masks come in threes: rows to move on, the masked CSN minus the masking CSN, and the rule. A
  // second masking alarm of the same row moves on by 0, which is why the loop goes on after a
  // match.
  for (std::size_t i = 0; i + 2 < masks.size(); i += 3) {
    row += masks[i];
    // The difference is negative when the masking alarm has the higher CSN: 7 masked under 20 is
    // stored as -13, and 7 - (-13) gives 20 back.
    if (row == index) outcome.maskedUnder.emplace_back(csn - masks[i + 1], masks[i + 2]);
  }
  const std::vector<long> discards = numbers(columns["discards"]);
  // The discards count their rows from the start again, so the sum left by the masks must be
  // cleared.
  row = 0;
  // Entries vary in length: rows to move on, the number of rules, then the rules. CSN 9 in row 2,
  // discarded after rules 105 and 101, is "2,2,105,101", and the step of 2 + 2 passes over it
  // whole.
  for (std::size_t i = 0; i + 1 < discards.size(); i += 2 + discards[i + 1]) {
    row += discards[i];
    if (row == index)
      outcome.discardedAfter.assign(discards.begin() + i + 2, discards.begin() + i + 2 + discards[i + 1]);
  }
  return outcome;
}

// The JSON block of a page, as the browser reads it.
Json embeddedData(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const std::size_t start = page.find(open);
  EXPECT_NE(start, std::string::npos);
  // The block ends at the first closing tag after it opens, wherever that stands. A closing tag
  // left unescaped in an alarm's text would cut the JSON short here and make the parse throw.
  const std::size_t end = page.find("</script>", start);
  return Json::parse(page.substr(start + open.size(), end - start - open.size()));
}

}  // namespace

TEST(ReplayReportForest, ListsTheRootsTheSummaryCountsWithTheirTrees) {
  const Json forest = smallForest().pageData()["forest"];
  // Alarm 3 masks 4 but is itself masked under 1, so the roots are 1 and 10.
  EXPECT_EQ(forest["roots"], 2);
  ASSERT_EQ(forest["listed"].size(), 2u);
  const Json& largest = forest["listed"][0];
  EXPECT_EQ(largest["csn"], 1);
  // The size counts the masked alarms at every depth without the root: 2, 3 and 5 directly under
  // 1, and 4 under 3.
  EXPECT_EQ(largest["size"], 4);
  // Depth first, each alarm with the rule that masked it under its parent.
  EXPECT_EQ(largest["masked"], Json::parse("[[2,101,1],[3,102,1],[4,103,2],[5,101,1]]"));
  EXPECT_EQ(largest["more"], 0);
  // Alarm 5 is listed again under its second root, this time with the rule that masked it there.
  // The last number of each entry is its depth below the root.
  EXPECT_EQ(forest["listed"][1]["masked"], Json::parse("[[5,104,1]]"));
  // Null, not a set of zeros, when every root is listed.
  EXPECT_TRUE(forest["rest"].is_null());
  EXPECT_EQ(forest["alarms"]["4"]["fdn"], "NE=1,Board=1");
  EXPECT_EQ(forest["alarms"]["4"]["arrived"], 100);
  EXPECT_EQ(forest["alarms"]["4"]["handedBack"], 101500);
}

// One root of two and two masked alarms of four are listed. Depth first these are 2 and 3, which
// leaves 4 and 5 in "more"; root 10 with its one alarm goes to "rest", counted by rule.
TEST(ReplayReportForest, CountsWhatIsBeyondItsLimits) {
  ReportLimits limits;
  limits.roots = 1;
  limits.alarmsPerRoot = 2;
  const Json forest = smallForest(limits).pageData()["forest"];
  EXPECT_EQ(forest["roots"], 2);
  ASSERT_EQ(forest["listed"].size(), 1u);
  EXPECT_EQ(forest["listed"][0]["masked"].size(), 2u);
  EXPECT_EQ(forest["listed"][0]["more"], 2);
  EXPECT_EQ(forest["rest"], Json::parse(R"({"roots":1,"masked":1,"byRule":[[104,1]]})"));
  // Only the alarms listed are described.
  EXPECT_FALSE(forest["alarms"].contains("4"));
}

TEST(ReplayReportForest, ListsAlarmsWithinTheBytesOfItsDataAndCountsTheRest) {
  // 300 roots of 40 alarms with FDNs of 300 characters: about 4 MB of data.
  ReportLimits limits;
  limits.dataBytes = 200 * 1024;
  // Here the alarms are reported before setForest, the reverse of smallForest: the recorder has to
  // take either order.
  ReplayReport report(limits);
  std::map<long, std::set<long>> children;
  std::map<std::pair<long, long>, long> maskedBy;
  const std::string board = ",Board=" + std::string(300, 'x') + "<&>";
  for (long root = 0; root < 300; ++root) {
    // Roots are 100 CSNs apart and have at most 40 alarms each, so no two trees share an alarm.
    const long first = root * 100;
    report.onForestAlarm(alarm(first, "NE=" + std::to_string(root), "", 10), 70000);
    // Trees of 40, 39 and 38 alarms, a hundred of each.
    for (long i = 1; i <= 40 - root % 3; ++i) {  // three sizes of tree
      children[first].insert(first + i);
      maskedBy[{first, first + i}] = 101;
      report.onForestAlarm(alarm(first + i, "NE=" + std::to_string(root), "NE=1" + board, 10), 11000);
    }
  }
  report.setForest(children, maskedBy);
  const Json data = report.pageData();
  const Json& forest = data["forest"];
  // Measured on the JSON as it is written into the page, escapes included, because that is the
  // size the limit is meant to bound.
  EXPECT_LE(fmcorr::embeddedJson(forest["listed"]).size() + fmcorr::embeddedJson(forest["alarms"]).size(),
            limits.dataBytes);
  EXPECT_EQ(forest["cutAtBytes"], limits.dataBytes);
  EXPECT_EQ(forest["roots"], 300);
  const std::size_t listed = forest["listed"].size();
  // The FDNs alone take over 12,000 bytes a tree, so at most 17 whole trees fit in 204,800 bytes.
  // The bounds are loose to leave room for the other fields to change.
  ASSERT_GT(listed, 5u);
  ASSERT_LT(listed, 30u);
  EXPECT_EQ(forest["rest"]["roots"].get<std::size_t>() + listed, 300u);
  // The largest first; the last one listed is cut short, and counted so.
  EXPECT_EQ(forest["listed"][0]["size"], 40);
  const Json& last = forest["listed"][listed - 1];
  // A tree cut short keeps its full size: what is listed and what is counted in "more" must add up
  // to it.
  EXPECT_EQ(last["masked"].size() + last["more"].get<std::size_t>(), last["size"].get<std::size_t>());
  std::size_t masked = forest["rest"]["masked"].get<std::size_t>();
  for (const Json& root : forest["listed"]) masked += root["size"].get<std::size_t>();
  // The listed trees count with their full size, the cut one too, and "rest" covers just the roots
  // not listed. Together they must give all 11,700 masked alarms, none lost or counted twice.
  EXPECT_EQ(masked, 100u * (40 + 39 + 38));
  // The whole page: the data and what every page holds (style, script, timeline).
  std::ostringstream page;
  fmcorr::writeReportPage(page, "title", data);
  EXPECT_LT(page.str().size(), limits.dataBytes + 64 * 1024);
}

TEST(ReplayReportTimeline, BucketsCountsAndHoldsFactsBetweenSamples) {
  ReportLimits limits;
  // Seconds 100 to 109 are ten; ten over four points, rounded up, gives a step of 3 and buckets
  // starting at 100, 103, 106 and 109.
  limits.points = 4;  // ten seconds: buckets of three
  ReplayReport report(limits);
  report.onRead(100, 2);
  report.onRead(100, 3);  // a second batch of the same second
  report.onRead(103, 1);
  // ReplayReport takes this time in seconds, whereas AlarmOutcomes::onHandedBack takes
  // milliseconds.
  report.onHandedBack(109, 4);
  report.onFacts(100, 0, 5);
  report.onFacts(100, 0, 2);  // the most held in a second counts
  report.onFacts(104, 1, 6000);
  report.onFacts(107, 1, 0);
  const Json timeline = report.pageData()["timeline"];
  EXPECT_EQ(timeline["start"], 100);
  EXPECT_EQ(timeline["step"], 3);
  EXPECT_EQ(timeline["read"], Json::parse("[5,1,0,0]"));
  EXPECT_EQ(timeline["handedBack"], Json::parse("[0,0,0,4]"));
  // One row for each value of onFacts' second argument. Row 0 shows its peak of 5 in the first
  // bucket, then carries on the 2 it ended with. Row 1 keeps 6000 in the bucket from 106, since it
  // still held that at 106, before the 0 of second 107 counts.
  EXPECT_EQ(timeline["facts"], Json::parse("[[5,2,2,2],[0,6000,6000,0]]"));
  // The highest figure of a single row, not of the rows added up, which would be 6002.
  EXPECT_EQ(timeline["factsPeak"], 6000);
  EXPECT_EQ(timeline["factsCeiling"], 6000);
}

TEST(ReplayReportTimeline, MasksPerRuleKeepTheBusiestAndSumTheRest) {
  ReportLimits limits;
  limits.maskedRules = 2;
  ReplayReport report(limits);
  std::map<long, std::set<long>> children;
  std::map<std::pair<long, long>, long> maskedBy;
  // Rule 101 masks three alarms, 102 two, 103 and 104 one each.
  const long rules[] = {101, 101, 101, 102, 102, 103, 104};
  for (long i = 0; i < 7; ++i) {
    children[1].insert(10 + i);
    maskedBy[{1, 10 + i}] = rules[i];
    // Arrivals are all at second 50 but the alarms are handed back one second apart, from 50 to
    // 56. The expected counts therefore show that a mask is placed at the second its alarm is
    // handed back.
    report.onForestAlarm(alarm(10 + i, "NE=1", "NE=1", 50), (50 + i) * 1000);
  }
  // The reading at 50 and the handing back at 56 span seven seconds, few enough for buckets of one
  // second.
  report.onRead(50, 8);
  report.onHandedBack(56, 8);
  report.setForest(children, maskedBy);
  const Json timeline = report.pageData()["timeline"];
  EXPECT_EQ(timeline["maskedRules"], Json::parse("[101,102]"));
  EXPECT_EQ(timeline["maskedOthers"], true);
  // The busiest rules come first and one last row sums the others: rules 103 and 104 share it, at
  // seconds 55 and 56.
  EXPECT_EQ(timeline["masked"], Json::parse("[[1,1,1,0,0,0,0],[0,0,0,1,1,0,0],[0,0,0,0,0,1,1]]"));
}

TEST(ReplayReportOutcomes, HoldEveryAlarmReadWithWhatBecameOfIt) {
  fmcorr::AlarmOutcomes outcomes;
  // Read out of CSN order; csn 7 read twice keeps its first arrival.
  for (long csn : {20L, 7L, 3L}) outcomes.onRead(csn, 100);
  outcomes.onRead(9, 101);
  outcomes.onRead(12, 102);
  outcomes.onRead(7, 105);
  outcomes.onRead(30, 103);
  // The masking alarm comes first, then the masked one, then the rule: 7 is masked under 3 here.
  outcomes.onMasked(3, 7, 101);
  outcomes.onMasked(20, 7, 102);  // under two alarms
  outcomes.onLevelChanged(3);
  outcomes.onEngineFull(12);
  outcomes.onMasked(99, 98, 101);  // never read: not an alarm of the input
  outcomes.onHandedBack(7, 100500);
  outcomes.onHandedBack(7, 190000);  // a second record of it: the first counts
  outcomes.onHandedBack(3, 160000);
  outcomes.onHandedBack(12, 102000);
  // Milliseconds are cut to whole seconds before the arrival is taken off: 131 - 101 gives 30. The
  // rules must come back in the order given, not sorted.
  outcomes.onDiscarded(9, 131999, {105, 101});
  outcomes.onHandedBack(20, 160000);
  // The argument is the most alarms the columns may hold. Six distinct CSNs were read, below 100,
  // so all are held; 99, which was masked but never read, adds nothing.
  const Json columns = outcomes.pageData(100);
  EXPECT_EQ(columns["count"], 6);
  EXPECT_EQ(columns["held"], 6);
  EXPECT_EQ(columns["lastCsn"], 30);

  struct Case {
    long csn;
    const char* flags;
    std::int64_t arrived;
    long after;
    std::vector<std::pair<long, long>> maskedUnder;
    std::vector<long> discardedAfter;
  };
  const Case cases[] = {
      {3, "hl", 100, 60, {}, {}},        {7, "hm", 100, 0, {{3, 101}, {20, 102}}, {}},
      {9, "d", 101, 30, {}, {105, 101}}, {12, "he", 102, 0, {}, {}},
      {20, "h", 100, 60, {}, {}},        {30, "", 103, -1, {}, {}},  // still held when the replay ended
  };
  for (const Case& c : cases) {
    const Outcome got = outcomeOf(columns, c.csn);
    ASSERT_TRUE(got.held) << c.csn;
    EXPECT_EQ(got.flags, c.flags) << c.csn;
    EXPECT_EQ(got.arrived, c.arrived) << c.csn;
    EXPECT_EQ(got.after, c.after) << c.csn;
    EXPECT_EQ(got.maskedUnder, c.maskedUnder) << c.csn;
    EXPECT_EQ(got.discardedAfter, c.discardedAfter) << c.csn;
  }
  // 98 was named as a masking alarm but never read, so it gets no row.
  for (long csn : {1L, 8L, 98L}) EXPECT_FALSE(outcomeOf(columns, csn).held) << csn;
}

TEST(ReplayReportOutcomes, AreCutAtTheirCountAndSayWhereTheyStop) {
  fmcorr::AlarmOutcomes outcomes;
  for (long csn = 1; csn <= 10; ++csn) outcomes.onRead(csn * 10, 100);
  outcomes.onMasked(10, 20, 101);
  outcomes.onMasked(10, 90, 101);  // past the cut
  outcomes.onDiscarded(80, 100000, {105});
  // Three of the ten alarms are held, CSNs 10, 20 and 30; "count" still gives all ten.
  const Json columns = outcomes.pageData(3);
  EXPECT_EQ(columns["count"], 10);
  EXPECT_EQ(columns["held"], 3);
  EXPECT_EQ(columns["lastCsn"], 30);  // the lowest CSNs are held
  EXPECT_EQ(columns["csn"], "10,10,10");
  // One row on from the first (CSN 20), masked under 20 - 10 = 10 by rule 101. The mask of CSN 90
  // and the discard of CSN 80 have no row to refer to and are left out.
  EXPECT_EQ(columns["masks"], "1,10,101");
  EXPECT_EQ(columns["discards"], "");
  // With no alarm read there is no last CSN, and it is null rather than 0, which could be taken
  // for a CSN.
  EXPECT_TRUE(fmcorr::AlarmOutcomes().pageData(3)["lastCsn"].is_null());
}

TEST(ReplayReportOutcomes, TakeAboutElevenBytesAnAlarmOnThePage) {
  // One in five masked, as a replay of a busy network has it.
  fmcorr::AlarmOutcomes outcomes;
  const long alarms = 100000;
  for (long csn = 1; csn <= alarms; ++csn) {
    outcomes.onRead(csn, 1767225600 + csn / 300);
    // Each fifth alarm is masked under the one three before it, 5 under 2 for example, and is
    // handed back in the second it arrived; the others wait 60 seconds. This gives the columns a
    // mix of values rather than one repeated.
    if (csn % 5 == 0) outcomes.onMasked(csn - 3, csn, 102);
    outcomes.onHandedBack(csn, (1767225600 + csn / 300 + (csn % 5 ? 60 : 0)) * 1000);
  }
  const std::size_t bytes = fmcorr::embeddedJson(outcomes.pageData(alarms)).size();
  EXPECT_LT(bytes, 12u * alarms);
}

TEST(ReportPage, NoAlarmTextEndsTheDataBlock) {
  const std::string payload = "</script><script>alert(1)</script>";
  // U+2028 and U+2029 are allowed raw in JSON strings, but older JavaScript takes them for line
  // ends.
  const std::string separators = "line\xE2\x80\xA8paragraph\xE2\x80\xA9";
  ReplayReport report;
  report.setForest({{1, {2}}}, {{{1, 2}, 101}});
  report.onForestAlarm(alarm(1, "NE=<!--", "NE=1" + payload, 10), 11000);
  report.onForestAlarm(alarm(2, "NE=1&amp;", separators + "\xFF", 10), 11000);
  fmcorr::ReportFigures figures;
  figures.rules = "rules.xml";
  report.setFigures(figures);
  const Json data = report.pageData();
  std::ostringstream page;
  // The title carries the payload as well, since it is written outside the data block and needs
  // its own escaping.
  fmcorr::writeReportPage(page, "title " + payload, data);
  const std::string html = page.str();

  EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
  EXPECT_EQ(html.find("<!--"), std::string::npos);
  EXPECT_EQ(html.find("\xE2\x80\xA8"), std::string::npos);
  // Parsing the block must undo the escaping, so that the page shows the alarm's text unchanged.
  const Json back = embeddedData(html);
  EXPECT_EQ(back["forest"]["alarms"]["1"]["fdn"], "NE=1" + payload);
  EXPECT_EQ(back["forest"]["alarms"]["1"]["ne"], "NE=<!--");
  // A byte that is not UTF-8 becomes U+FFFD; the rest comes back as it was.
  EXPECT_EQ(back["forest"]["alarms"]["2"]["fdn"], separators + "\xEF\xBF\xBD");
  // Self-contained: nothing is fetched.
  for (const char* fetch : {"src=", "href=", "@import", "url("})
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
}

TEST(ReportPage, AnAlarmTextsLengthInTheDataIsTheLengthItIsWrittenAt) {
  for (const std::string& text :
       {std::string(), std::string("NE=1,Board=2"), std::string("</script>&\"\\"),
        std::string("tab\tline\n\x01"), std::string("caf\xC3\xA9 \xE2\x80\xA8"), std::string("\xFF\xC3")}) {
    // The two bytes taken off are the quotes around the string: an empty text is written as two
    // quotes and has length 0. The cases include characters whose written form is longer than the
    // text itself.
    EXPECT_EQ(fmcorr::embeddedLength(text), fmcorr::embeddedJson(text).size() - 2) << text;
  }
}

TEST(DiffReportPage, ListsTheChangedRecordsWithinTheBytesOfItsDataAndCountsTheRest) {
  // 100 records whose correlation IDs of 10,000 characters changed: about 2 MB.
  fmcorr::ResultRecord was, is;
  // Every change below points to these two records, so they must outlive the diff and its use in
  // diffPageData.
  was.corrId = "&" + std::string(10000, '1') + "&";
  is.corrId = "&" + std::string(10000, '2') + "&";
  fmcorr::ReplayDiff diff;
  std::map<long, fmcorr::InputAlarm> alarms;
  for (long csn = 1; csn <= 100; ++csn) {
    fmcorr::ChangedRecord change;
    change.csn = csn;
    change.what = "fault";
    change.was = &was;
    change.is = &is;
    change.changes = {"correlation ID " + was.corrId + " -> " + is.corrId};
    change.changeClass = fmcorr::ChangeClass::kGroup;
    fmcorr::ChangedAlarm alarm;
    alarm.csn = csn;
    alarm.changeClass = change.changeClass;
    // The index of this alarm's first record in diff.changed, so it must be taken before the
    // record is added.
    alarm.first = diff.changed.size();
    alarm.count = 1;
    diff.alarmsChanged.push_back(alarm);
    diff.changed.push_back(change);
    alarms[csn] = {};
  }
  // One count per class, indexed by the enum's value, so it needs its full length before a class
  // is set.
  diff.perClass.assign(fmcorr::changeClasses().size(), 0);
  diff.perClass[static_cast<std::size_t>(fmcorr::ChangeClass::kGroup)] = 100;
  const std::size_t limit = 100 * 1000;
  const Json page = fmcorr::diffPageData(diff, alarms, "old.xml", "new.xml", "alarms.jsonl", 5000, limit);
  EXPECT_LE(fmcorr::embeddedJson(page["rows"]).size(), limit);
  EXPECT_GT(page["rows"].size(), 0u);
  // A row is either listed or counted as left out, so the two always add up to the 100 changed
  // records.
  EXPECT_EQ(page["rows"].size() + page["rowsLeftOut"].get<std::size_t>(), 100u);
  EXPECT_EQ(page["cutAtBytes"], limit);
  // Called without a limit nothing is cut, and the field is null.
  EXPECT_TRUE(
      fmcorr::diffPageData(diff, alarms, "old.xml", "new.xml", "alarms.jsonl")["cutAtBytes"].is_null());
}

using ReplayReportCommand = ReplayFixture;

TEST_F(ReplayReportCommand, ItsTimelineReadsEveryAlarmTheSummaryReads) {
  // One alarm a second; each second's count is what was read, correlated or not.
  ASSERT_EQ(replay("--alarms alarms.jsonl --out results.jsonl --report report.html"), 0) << printed();
  const Json data = embeddedData(read("report.html"));
  EXPECT_EQ(data["summary"]["read"], 4);
  // The timeline runs on to the last record handed back, a period later.
  const std::vector<long> perSecond = data["timeline"]["read"];
  // Stops the test before the range of four below could run past the end.
  ASSERT_GE(perSecond.size(), 4u);
  EXPECT_EQ(std::vector<long>(perSecond.begin(), perSecond.begin() + 4), std::vector<long>(4, 1));
  // The total shows that the buckets after the fourth hold no reads.
  EXPECT_EQ(std::accumulate(perSecond.begin(), perSecond.end(), 0L), 4);
}

TEST_F(ReplayReportCommand, HoldsEveryAlarmsOutcomeAndTheRulesNames) {
  ASSERT_EQ(replay("--alarms alarms.jsonl --out results.jsonl --report report.html"), 0) << printed();
  const Json data = embeddedData(read("report.html"));
  EXPECT_EQ(data["ruleNames"], Json::parse(R"({"1001":"Board fault masks port down on its NE"})"));
  const Json& columns = data["outcomes"];
  EXPECT_EQ(columns["count"], 4);
  const Outcome masked = outcomeOf(columns, 2);
  EXPECT_EQ(masked.flags, "hm");
  EXPECT_EQ(masked.maskedUnder, (std::vector<std::pair<long, long>>{{1, 1001}}));
  EXPECT_EQ(masked.arrived, 1767225601);
  // Neither masking another alarm nor being left alone sets a flag: root 1 has the same code as an
  // alarm no rule touched.
  for (long csn : {1L, 3L, 4L}) EXPECT_EQ(outcomeOf(columns, csn).flags, "h") << csn;
  EXPECT_FALSE(outcomeOf(columns, 5).held);
}

class DiffReportCommand : public ReplayFixture {
 protected:
  // Without the rule csn 2 is no longer masked, and csns 1 and 3 wait for no partner.
  void SetUp() override {
    ReplayFixture::SetUp();
    write("none.xml", "<correlation-rules>\n</correlation-rules>\n");
  }
  int diff(const std::string& arguments) const {
    // The order of the two rule files matters: the first is the old side of the diff, the second
    // the new. The arguments are added to a shell command as they are, so a caller quotes them
    // where needed.
    return run(fmcorr + " diff --rules rules.xml --rules none.xml --alarms alarms.jsonl --config '" +
               FMC_EXAMPLES_DIR + "/config' " + arguments);
  }
};

TEST_F(DiffReportCommand, WritesTheChangedAlarmsOldBesideNew) {
  ASSERT_EQ(diff("--report report.html"), 0) << printed();
  EXPECT_TRUE(printedHas("  csn 2  1/200  NE=1  fault: masked under 1 -> not masked")) << printed();
  const Json data = embeddedData(read("report.html"));
  EXPECT_EQ(data["kind"], "diff");
  // Csn 4 has the same outcome under both rule files, so it is among the alarms counted but not
  // among those changed.
  EXPECT_EQ(data["changedAlarms"], 3);
  EXPECT_EQ(data["alarmCount"], 4);
  ASSERT_EQ(data["rows"].size(), 3u);
  // The most important class first: csn 2 unmasked, then 1 and 3 in other groups.
  const Json& masked = data["rows"][0];
  EXPECT_EQ(masked["csn"], 2);
  EXPECT_EQ(masked["class"], "now-unmasked");
  EXPECT_EQ(masked["kind"], "1/200");
  EXPECT_EQ(masked["ne"], "NE=1");
  EXPECT_EQ(data["rows"][1]["csn"], 1);
  EXPECT_EQ(data["rows"][1]["class"], "group");
  EXPECT_EQ(data["rows"][2]["csn"], 3);
  EXPECT_EQ(data["classes"][2],
            Json::parse(R"({"word":"now-unmasked","title":"masked -> not masked","alarms":1,"listed":1})"));
  EXPECT_EQ(masked["old"]["outcome"], "masked under 1");
  EXPECT_EQ(masked["new"]["outcome"], "not masked");
  EXPECT_EQ(masked["old"]["rules"], Json::parse("[1001]"));
  EXPECT_EQ(data["totals"][0], Json::parse(R"({"name":"masked","old":1,"new":0})"));
  // A rule missing from the new file is still listed, with 0 on the new side.
  EXPECT_EQ(data["rules"], Json::parse(R"([{"rule":1001,"old":2,"new":0}])"));
}

TEST_F(DiffReportCommand, RefusesAReportInPlaceOfAnInputBeforeReplaying) {
  struct Case {
    const char* report;
    const char* says;
  };
  // The first two reports would overwrite an input of the run; the other two cannot be written at
  // all, one being a directory and one lying in a directory that does not exist.
  const Case cases[] = {
      {"alarms.jsonl", "--report alarms.jsonl is the alarm file alarms.jsonl"},
      {"none.xml", "--report none.xml is the new rule file none.xml"},
      {".", ".: is a directory"},
      {"missing/report.html", "missing/report.html: cannot be written"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diff(std::string("--report ") + c.report), 2) << c.report;
    EXPECT_TRUE(printedHas(c.says)) << printed();
    // The missing summary line shows that the refusal came before any result was printed.
    EXPECT_FALSE(printedHas("alarms change")) << printed();
  }
  // The alarm file was named as the report in the first case, so its unchanged text shows that it
  // was not opened for writing before the check.
  EXPECT_EQ(read("alarms.jsonl"), kAlarms);
}
