// Records reused by the replay's reader once their last handle is released:
// every field of an alarm handed out is its own line's, however the record's
// last holder left it, and a record someone still holds never changes under
// them. On one thread and on three.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/AlarmFile.h"
#include "replay/ReplayPipeline.h"

namespace {

using Korvufm::AlmHandle;
using Korvufm::AlmRecord_t;

// Every field of a record, as text.
std::string fieldsOf(const AlmRecord_t& r) {
  std::ostringstream out;
  // The char-sized fields are widened to int, since a stream would print them as characters. Texts
  // stand in brackets, so an empty one or one with blanks cannot be confused with its neighbour. A
  // field left out here could keep a stale value unnoticed, so this list and scribbleOn must cover
  // the same fields.
  out << int{r.cRecordType} << ' ' << int{r.cFlag} << ' ' << int{r.cLevel} << ' ' << int{r.cCleared} << ' '
      << r.lCsn << ' ' << r.lDevCsn << ' ' << r.lAlarmId << ' ' << r.lMark << ' ' << r.lState << ' '
      << r.lNeType << ' ' << r.lExtra << " [" << r.strNeFdn << "] [" << r.strFdn << "] [" << r.strLocation
      << "] [" << r.strExtra << "] " << r.getGroupId() << ' ' << r.getAckOperator() << ' '
      << r.getArrivedUtcTime() << ' ' << r.getOccurNeTime() << ' ' << r.getOccurUtcTime() << ' '
      << r.getOccurDst() << ' ' << r.getClearNeTime() << ' ' << r.getClearUtcTime() << ' ' << r.getClearDst()
      << " [" << r.getAddtionalText() << "] " << r.getIntExtParam(1, 14) << ' ' << r.getIntExtParam(3, 3)
      << " [" << r.getStrExtParam(1, 14) << "] [" << r.getStrExtParam(2, 5) << "] [" << r.getRootId() << "] ["
      << r.getAlmCorrId() << "] " << r.isCorrelative() << ' ' << r.getPersistFlag() << ' '
      << r.getProductGroupId() << " [" << r.getAckUser() << "]";
  return out.str();
}

// What a correlation and an FM server may write into a record, each field
// something no line gives.
void scribbleOn(AlmRecord_t& r) {
  r.cRecordType = 9;
  r.cFlag = 7;
  r.cLevel = 1;
  r.cCleared = 1;
  // lineOf writes no negative number, so a leftover -77 always shows as a difference.
  r.lCsn = r.lDevCsn = r.lAlarmId = r.lMark = r.lState = r.lNeType = r.lExtra = -77;
  r.strNeFdn = r.strFdn = r.strLocation = r.strExtra = "stale text longer than a short string holds";
  r.setGroupId(-77);
  r.setAckOperator(-77);
  r.setArrivedUtcTime(-77);
  r.setOccurNeTime(-77);
  r.setOccurUtcTime(-77);
  r.setOccurDst(-77);
  r.setClearNeTime(-77);
  r.setClearUtcTime(-77);
  r.setClearDst(-77);
  r.setAddtionalText("stale additional text, long");
  // The parameter at (1, 14) is what result lines print as "delim". Three lines in four give no
  // delim, and there a leftover would show.
  r.setIntExtParam(1, 14, -77);
  r.setIntExtParam(3, 3, -77);
  r.setStrExtParam(1, 14, "stale");
  r.setStrExtParam(2, 5, "stale");
  r.setRootId("999997,999998,999999");
  r.setAlmCorrId("&999997&999998&");
  r.setCorrelative(true);
  r.setPersistFlag(-77);
  r.setProductGroupId(-77);
  r.setAckUser("stale user");
}

// Lines that give some fields and leave others out, in turn.
std::string lineOf(int i) {
  // The csn is i + 1 and a hundred alarms share each second, so times never go backwards: the last
  // line, i = 79999, lies 799 seconds after the first.
  std::string line = "{\"csn\":" + std::to_string(i + 1) + ",\"group\":" + std::to_string(i % 9 + 1) +
                     ",\"alarm\":" + std::to_string(100 + i % 13) +
                     ",\"ne_fdn\":\"NE=" + std::to_string(i % 50) +
                     "\",\"at\":" + std::to_string(1767225600 + i / 100);
  if (i % 2) line += ",\"kind\":" + std::to_string(i % 3 + 1) + ",\"level\":" + std::to_string(i % 5);
  if (i % 3)
    line += ",\"fdn\":\"NE=" + std::to_string(i % 50) + ",Board=" + std::to_string(i % 7) + ",Port=1\"";
  if (i % 4 == 0) line += ",\"location\":\"slot=4, port=2\",\"delim\":2,\"append\":\"cause=port down\"";
  if (i % 5 == 0) line += ",\"occur_utc\":1767225000,\"occur_ne\":1767232800,\"occur_dst\":1,\"dev_csn\":5";
  if (i % 6 == 0) line += ",\"cleared\":1,\"clear_utc\":1767225601,\"clear_ne\":1767225602,\"clear_dst\":1";
  if (i % 7 == 0)
    line += ",\"root_id\":\"1\",\"corr_id\":\"&1&2&\",\"marker\":3,\"state\":4,\"ne_type\":1001";
  return line + "}\n";
}

class RecordReuse : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("fmcorr-record-reuse-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".jsonl");
    std::ofstream out(path_);
    for (int i = 0; i < kAlarms; ++i) out << lineOf(i);
    ASSERT_TRUE(out.good());
  }
  void TearDown() override { std::filesystem::remove(path_); }

  static constexpr int kAlarms = 80000;  // many chunks and batches: records go round more than once
  std::filesystem::path path_;
};

TEST_P(RecordReuse, EveryFieldOfAnAlarmIsItsLinesAndAHeldRecordNeverChanges) {
  fmcorr::AlarmFile alarms(path_.string());
  std::string error;
  ASSERT_TRUE(alarms.read(error)) << error;
  ASSERT_TRUE(alarms.check(error)) << error;
  std::ostringstream results;
  fmcorr::StageTimes times;
  fmcorr::ReplayPipeline pipeline(alarms, results, times, GetParam());
  pipeline.start();

  // The handle keeps the record in use; the text is what it held when it was put aside.
  struct Held {
    AlmHandle alarm;
    std::string fields;
  };
  std::deque<Held> held;  // as a store written behind holds records for a while
  // Addresses serve only as identities and are never dereferenced, so the set does not keep any
  // record in use.
  std::set<const AlmRecord_t*> records;
  int taken = 0;
  for (fmcorr::RecordedAlarm recorded; pipeline.next(recorded); ++taken) {
    ASSERT_LT(taken, kAlarms);
    // The same line parsed into a new record, which no earlier holder has touched, serves as the
    // reference.
    fmcorr::RecordedAlarm fresh;
    std::string problem;
    ASSERT_TRUE(fmcorr::parseAlarmLine(lineOf(taken), fresh, problem)) << problem;
    ASSERT_EQ(fieldsOf(*recorded.alarm), fieldsOf(*fresh.alarm)) << "alarm " << taken + 1;
    ASSERT_EQ(recorded.atMillis, fresh.atMillis);
    records.insert(recorded.alarm.get());

    // Only after the comparison, or the test would see its own writes. The next alarm to get this
    // record must show none of them.
    scribbleOn(*recorded.alarm);
    // The text is taken after the scribbling, so a record refilled while held would no longer
    // match it.
    if (taken % 3 == 0) held.push_back({recorded.alarm, fieldsOf(*recorded.alarm)});
    // One alarm in three is held, so the record put aside at alarm 0 is checked and released at
    // alarm 6000, after thousands of others have passed through.
    if (held.size() > 2000) {
      ASSERT_EQ(fieldsOf(*held.front().alarm), held.front().fields) << "a held record changed";
      held.pop_front();
    }
    fmcorr::ResultBatch batch;
    // The csn comes from the fresh record, as the scribbling set the other to -77. Moving the
    // handle leaves this loop without one, so a record not in held can be released once the batch
    // is done with it.
    batch.push_back({std::move(recorded.alarm), fresh.alarm->lCsn, recorded.atMillis, {}});
    ASSERT_TRUE(pipeline.write(batch));
  }
  // The records still held at the end, up to 2000, have not been checked yet.
  for (const Held& still : held) ASSERT_EQ(fieldsOf(*still.alarm), still.fields) << "a held record changed";
  ASSERT_TRUE(pipeline.finish());
  // Shows that the loop ended because the lines ran out and not because reading stopped early.
  EXPECT_EQ(taken, kAlarms);
  EXPECT_TRUE(pipeline.readProblem().empty()) << pipeline.readProblem();
  // Otherwise the test has not shown what it is for.
  EXPECT_LT(records.size(), static_cast<std::size_t>(kAlarms / 2)) << "records were not reused";
}

INSTANTIATE_TEST_SUITE_P(Threads, RecordReuse, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Three") : std::string("One");
                         });

}  // namespace
