// `fmcorr records`: the results stream from its first record, one line
// each, of every partition or of one; --follow until SIGTERM; and a server
// without the results stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "FmcorrProcess.h"
#include "PrivateNatsServer.h"
#include "stream/NatsConnection.h"
#include "stream/RecordsCli.h"
#include "stream/StreamLayout.h"

namespace {

using namespace fmcorr;
using fmtest::FmcorrProcess;

// Runs `fmcorr records` against a private NATS server and compares what it prints or writes with
// results the test put on the stream. SetUp starts the server and connects but makes no streams,
// so that one test can see the command without them; the others call makeStreams() before
// publishResult(). The last test needs no server and checks the rule for printing a line
// unchanged.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    FMTEST_START_NATS_OR_SKIP(server_, "fmc-records-nats", 1);
    std::string error;
    nats_ = NatsConnection::open(server_.url(), "records-test", false, error);
    ASSERT_TRUE(nats_) << error;
  }
  void makeStreams() {
    std::string error;
    ASSERT_TRUE(ensureStreams(*nats_, StreamSettings{}, error)) << error;
  }
  void publishResult(int partition, const std::string& data) {
    jsPubAck* ack = nullptr;
    // Waits for the acknowledgement, so records lie on the stream in the order of the calls. No
    // message ID is given, so equal data would be stored twice.
    ASSERT_EQ(js_Publish(&ack, nats_->jetStream(), resultSubject(partition).c_str(), data.data(),
                         static_cast<int>(data.size()), nullptr, nullptr),
              NATS_OK);
    jsPubAck_Destroy(ack);
  }
  fmtest::PrivateNatsServer server_;
  fmtest::TestDir dir_{"fmc-records"};
  std::unique_ptr<NatsConnection> nats_;
};

TEST_F(Records, EveryRecordOnTheStreamOnceOfEveryPartitionOrOfOne) {
  makeStreams();
  publishResult(0, R"({"csn":1,"outcome":"masked"})");
  publishResult(1, R"({"csn":2,"text":"a \"quoted\" word"})");
  publishResult(0, R"({"csn":3})");
  publishResult(1, "{\"csn\":4,\"bad\":\"\x1b[2J\nnext\"}");  // no JSON line: escaped
  // A raw string: the one escape byte is expected as the four characters \x1b, and the line break
  // as \n, which keeps the record on one line.
  const std::string escaped = R"({"csn":4,"bad":"\x1b[2J\nnext"})";

  FmcorrProcess all({"records", "--nats", server_.url()}, dir_.path());
  ASSERT_EQ(all.wait(), 0) << all.err();
  EXPECT_EQ(all.out(), std::string(R"({"csn":1,"outcome":"masked"})") + "\n" +
                           R"({"csn":2,"text":"a \"quoted\" word"})" + "\n" + R"({"csn":3})" + "\n" +
                           escaped + "\n");

  FmcorrProcess one({"records", "--nats", server_.url(), "--partition", "0"}, dir_.path());
  ASSERT_EQ(one.wait(), 0) << one.err();
  EXPECT_EQ(one.out(), std::string(R"({"csn":1,"outcome":"masked"})") + "\n" + R"({"csn":3})" + "\n");

  const std::string file = dir_.path() + "/records.jsonl";
  FmcorrProcess toFile({"records", "--nats", server_.url(), "--partition", "1", "--out", file}, dir_.path());
  ASSERT_EQ(toFile.wait(), 0) << toFile.err();
  EXPECT_EQ(toFile.out(), "");
  EXPECT_EQ(fmtest::fileText(file),
            std::string(R"({"csn":2,"text":"a \"quoted\" word"})") + "\n" + escaped + "\n");

  // A partition without records is no error: the status is 0 and the output empty.
  FmcorrProcess none({"records", "--nats", server_.url(), "--partition", "7"}, dir_.path());
  ASSERT_EQ(none.wait(), 0) << none.err();
  EXPECT_EQ(none.out(), "");
}

TEST_F(Records, WithoutTheResultsStreamItFailsAndSaysSoLeavingItsOutputAsItWas) {
  const std::string file = dir_.path() + "/records.jsonl";
  { std::ofstream(file) << "before\n"; }
  FmcorrProcess records({"records", "--nats", server_.url(), "--out", file}, dir_.path());
  EXPECT_EQ(records.wait(), 1);
  EXPECT_NE(records.err().find("no results stream FM_RESULTS"), std::string::npos) << records.err();
  // The old text survives only if the file is not truncated before the stream has been found.
  EXPECT_EQ(fmtest::fileText(file), "before\n");

  FmcorrProcess nowhere({"records", "--nats", server_.url(), "--out", dir_.path() + "/no/such/dir/x.jsonl"},
                        dir_.path());
  // The stream is missing here too, yet the status is 2 and not 1: the unusable output path is
  // what gets reported.
  EXPECT_EQ(nowhere.wait(), 2);
  EXPECT_NE(nowhere.err().find("no/such/dir/x.jsonl"), std::string::npos) << nowhere.err();
}

TEST_F(Records, FollowedItPrintsWhatComesUntilSigterm) {
  makeStreams();
  publishResult(0, R"({"csn":1})");
  FmcorrProcess follow({"records", "--nats", server_.url(), "--follow"}, dir_.path());
  // Counts line ends, so a half-written line does not pass. After about 10 s it returns without
  // failing, and the comparison that follows reports what is missing.
  const auto waitForLines = [&](std::size_t lines) {
    for (int tries = 0; tries < 200; ++tries) {
      const std::string out = follow.out();
      if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= lines) return;
      nats_Sleep(50);
    }
  };
  // The first record must be out before the second is published, so that the second reaches a
  // command already following.
  waitForLines(1);
  publishResult(1, R"({"csn":2})");
  waitForLines(2);
  EXPECT_EQ(follow.out(), std::string(R"({"csn":1})") + "\n" + R"({"csn":2})" + "\n");
  follow.signal(SIGTERM);
  // SIGTERM is the normal way to end --follow, hence 0, where an interrupted publish gives 143.
  EXPECT_EQ(follow.wait(), 0) << follow.err();
}

TEST(RecordsLine, PrintableUtf8OnOneLineGoesAsItIs) {
  EXPECT_TRUE(printableLine(R"({"a":"\\ \" \u0001 é"})"));
  EXPECT_FALSE(printableLine("{\"a\":\"\n\"}"));
  EXPECT_FALSE(printableLine("{\"a\":\"\x1b\"}"));
  // The byte 0xff occurs nowhere in valid UTF-8.
  EXPECT_FALSE(printableLine("{\"a\":\"\xff\"}"));
  // Valid UTF-8 for U+0085, so checking the encoding alone would let it through.
  EXPECT_FALSE(printableLine("{\"a\":\"\xc2\x85\"}"));  // NEL, a C1 control
}

}  // namespace
