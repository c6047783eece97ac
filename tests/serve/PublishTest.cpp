// `fmcorr publish`: each alarm line on its NE's subject with its CSN as the
// message ID, once however often the file is published, at the recorded
// pace, and a bad file refused before anything is published.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "FmcorrProcess.h"
#include "PrivateNatsServer.h"
#include "common/AlarmLine.h"
#include "stream/NatsConnection.h"
#include "stream/StreamLayout.h"

namespace {

using namespace fmcorr;
using fmtest::FmcorrProcess;

// Runs `fmcorr publish` as a process against a private NATS server and judges it by its exit
// status, its error output and what the alarm stream then holds. A test starts the server, picks
// or writes an alarm file, runs the command, and reads the stream back over a connection of its
// own. Only the last test creates the stream itself, so only there must connect() come before the
// command.
const std::string kNetworkAlarms = std::string(FMC_EXAMPLES_DIR) + "/network/alarms.jsonl";

// The messages the alarm stream holds now; 0 when there is no stream.
std::uint64_t alarmsOnStream(const NatsConnection& nats) {
  jsStreamInfo* info = nullptr;
  // Any failed lookup counts as 0, so a caller can poll before the stream exists.
  if (js_GetStreamInfo(&info, nats.jetStream(), kAlarmStream, nullptr, nullptr) != NATS_OK) return 0;
  const std::uint64_t messages = info->State.Msgs;
  jsStreamInfo_Destroy(info);
  return messages;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are left out, so that lines[k] can be matched with the stream's message k + 1.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class Publish : public ::testing::Test {
 protected:
  void connect() {
    std::string error;
    nats_ = NatsConnection::open(server_.url(), "publish-test", false, error);
    // ASSERT leaves only connect(), not the test that called it; nats_ is then null.
    ASSERT_TRUE(nats_) << error;
  }
  fmtest::PrivateNatsServer server_;
  fmtest::TestDir dir_{"fmc-publish"};
  std::unique_ptr<NatsConnection> nats_;
};

TEST_F(Publish, EachLineLandsOnItsNesSubjectWithItsCsnAndOnlyOnce) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-publish-nats", 4);
  FmcorrProcess first({"publish", "--nats", server_.url(), kNetworkAlarms, "--speed", "0"}, dir_.path());
  ASSERT_EQ(first.wait(), 0) << first.err();
  connect();
  const std::vector<std::string> lines = linesOf(kNetworkAlarms);
  ASSERT_EQ(alarmsOnStream(*nats_), lines.size());
  EXPECT_NE(first.err().find(std::to_string(lines.size()) + " alarms published (0 already on the stream)"),
            std::string::npos)
      << first.err();

  // In file order, byte for byte.
  for (std::size_t k = 0; k < lines.size(); ++k) {
    RecordedAlarm alarm;
    std::string problem;
    ASSERT_TRUE(parseAlarmLine(lines[k], alarm, problem)) << problem;
    natsMsg* msg = nullptr;
    // Stream sequences start at 1, and on this new stream nothing came before the file's first
    // line.
    ASSERT_EQ(js_GetMsg(&msg, nats_->jetStream(), kAlarmStream, k + 1, nullptr, nullptr), NATS_OK);
    const char* id = nullptr;
    ASSERT_EQ(natsMsgHeader_Get(msg, "Nats-Msg-Id", &id), NATS_OK);
    EXPECT_EQ(id, std::to_string(alarm.alarm->lCsn));
    // Published to fm.alarms.<NE>, which the server's mapping stores as fm.part.<P>.<NE>.
    const std::string subject = natsMsg_GetSubject(msg);
    // The leading dot makes the whole last token match: a subject ending in ".11" ends in "1" but
    // not in ".1".
    const std::string token = "." + neSubjectToken(alarm.alarm->strNeFdn);
    EXPECT_EQ(subject.rfind("fm.part.", 0), 0u) << subject;
    // The size is compared first, since the subtraction below would wrap round for a subject
    // shorter than the token.
    EXPECT_TRUE(subject.size() > token.size() &&
                subject.compare(subject.size() - token.size(), token.size(), token) == 0)
        << subject;
    EXPECT_EQ(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)), lines[k]);
    natsMsg_Destroy(msg);
    // One wrong line is enough; without this a systematic fault would be reported for every line
    // of the file.
    if (HasFailure()) break;
  }

  // The same file carries the same message IDs, so the server recognises the repeats and the count
  // stays as it was.
  FmcorrProcess again({"publish", "--nats", server_.url(), kNetworkAlarms, "--speed", "0"}, dir_.path());
  ASSERT_EQ(again.wait(), 0) << again.err();
  EXPECT_EQ(alarmsOnStream(*nats_), lines.size());
  EXPECT_NE(again.err().find(std::to_string(lines.size()) + " already on the stream"), std::string::npos)
      << again.err();
}

TEST_F(Publish, ABadLineIsNamedAndNothingIsPublished) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-publish-nats", 1);
  const std::vector<std::string> lines = linesOf(kNetworkAlarms);
  const std::string bad = dir_.path() + "/bad.jsonl";
  {
    std::ofstream out(bad);
    // Two good lines stand before the bad one: a command that published while still reading would
    // leave 2 messages on the stream, not 0.
    out << lines[0] << "\n"
        << lines[1] << "\n"
        << R"({"csn":"three"})"
        << "\n"
        << lines[3] << "\n";
  }
  FmcorrProcess publish({"publish", "--nats", server_.url(), bad, "--speed", "0"}, dir_.path());
  // 2 is for a file that cannot be used; a stream that refuses a message gives 1, as the last test
  // expects.
  EXPECT_EQ(publish.wait(), 2);
  EXPECT_NE(publish.err().find(bad + ":3: field 'csn'"), std::string::npos) << publish.err();
  connect();
  EXPECT_EQ(alarmsOnStream(*nats_), 0u);
}

TEST_F(Publish, TheRecordedPaceIsKept) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-publish-nats", 1);
  // Five alarms over two seconds of arrival, at ten times their pace: 0.2 s at least.
  const std::string paced = dir_.path() + "/paced.jsonl";
  {
    std::ofstream out(paced);
    // k / 2 drops the remainder and an odd k adds .500, so the arrivals lie at 0, 0.5, 1, 1.5 and
    // 2 s. At speed 10 the last is due after 0.2 s.
    for (int k = 0; k < 5; ++k) {
      out << R"({"csn":)" << k + 1 << R"(,"group":1,"alarm":200,"kind":1,"level":3,"ne_type":1001,)"
          << R"("ne_fdn":"NE=)" << k << R"(","fdn":"NE=)" << k << R"(","occur_utc":1767225600,"at":)"
          << 1767225600 + k / 2 << (k % 2 ? ".500" : ".000") << "}\n";
    }
  }
  // Two clocks: the system clock can be compared with the times the server stores, while the
  // steady one measures the run without being moved by clock changes.
  const auto before = std::chrono::system_clock::now();
  const auto started = std::chrono::steady_clock::now();
  FmcorrProcess publish({"publish", "--nats", server_.url(), paced, "--speed", "10"}, dir_.path());
  ASSERT_EQ(publish.wait(), 0) << publish.err();
  // Only a lower bound, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));

  // The stream's own times: in order, and the last one stored 0.2 s after the start at the earliest.
  connect();
  ASSERT_EQ(alarmsOnStream(*nats_), 5u);
  std::int64_t previous = 0;
  for (std::uint64_t seq = 1; seq <= 5; ++seq) {
    natsMsg* msg = nullptr;
    ASSERT_EQ(js_GetMsg(&msg, nats_->jetStream(), kAlarmStream, seq, nullptr, nullptr), NATS_OK);
    const std::int64_t stored = natsMsg_GetTime(msg);  // nanoseconds since the epoch
    natsMsg_Destroy(msg);
    // Equal times pass. After the loop `previous` holds the fifth message's time, which the last
    // check uses.
    EXPECT_GE(stored, previous);
    previous = stored;
  }
  const std::int64_t startNanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
  EXPECT_GE(previous - startNanos, 200'000'000);
}

TEST_F(Publish, AnInterruptionWaitsForWhatWasSentAndSaysHowMany) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-publish-nats", 1);
  // The second alarm would go a minute after the first.
  const std::string slow = dir_.path() + "/slow.jsonl";
  {
    std::ofstream out(slow);
    for (int k = 0; k < 2; ++k) {
      out << R"({"csn":)" << k + 1 << R"(,"group":1,"alarm":200,"kind":1,"level":3,"ne_type":1001,)"
          << R"("ne_fdn":"NE=1","fdn":"NE=1","occur_utc":1767225600,"at":)" << 1767225600 + 60 * k << "}\n";
    }
  }
  // No --speed here: the recorded pace applies, which leaves a minute in which to interrupt.
  FmcorrProcess publish({"publish", "--nats", server_.url(), slow}, dir_.path());
  connect();
  // Up to 200 tries of 50 ms, about 10 s, for the process to start and send its first alarm.
  for (int tries = 0; tries < 200 && alarmsOnStream(*nats_) == 0; ++tries) nats_Sleep(50);
  ASSERT_EQ(alarmsOnStream(*nats_), 1u) << publish.err();
  publish.signal(SIGTERM);
  // 128 + 15 = 143, the status a shell gives for a command ended by SIGTERM.
  EXPECT_EQ(publish.wait(), 128 + SIGTERM);
  EXPECT_NE(publish.err().find("interrupted: 1 alarms published"), std::string::npos) << publish.err();
  EXPECT_EQ(alarmsOnStream(*nats_), 1u);
}

TEST_F(Publish, ALineTheStreamKeepsRefusingFailsTheCommandNamingIt) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-publish-nats", 1);
  connect();
  // An alarm stream that takes two messages and refuses the rest.
  const char* subjects[] = {"fm.alarms.*", "fm.part.*.*"};
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = kAlarmStream;
  config.Subjects = subjects;
  config.SubjectsLen = 2;
  config.MaxMsgs = 2;
  // With the default policy a full stream drops its oldest message and accepts the new one.
  // js_DiscardNew makes it refuse the third instead.
  config.Discard = js_DiscardNew;
  ASSERT_EQ(js_AddStream(nullptr, nats_->jetStream(), &config, nullptr, nullptr), NATS_OK);

  FmcorrProcess publish({"publish", "--nats", server_.url(), kNetworkAlarms, "--speed", "0"}, dir_.path());
  EXPECT_EQ(publish.wait(), 1);
  // The server's reason, without the client's own source location.
  EXPECT_NE(publish.err().find("line 3 (CSN 3) was not confirmed: maximum messages exceeded"),
            std::string::npos)
      << publish.err();
  EXPECT_EQ(alarmsOnStream(*nats_), 2u);
}

}  // namespace
