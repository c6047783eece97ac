// The streams' names and subjects, and what a NATS server with the
// partition mapping does with an alarm published to its NE's subject.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PrivateNatsServer.h"
#include "stream/NatsConnection.h"
#include "stream/StreamLayout.h"

namespace {

using namespace fmcorr;

TEST(StreamLayout, AnNeIsOneSubjectTokenOfItsOwn) {
  const std::map<std::string, std::string> cases = {
      {"NE=1", "NE=1"},
      {"", "%"},
      {"a.b", "a%2Eb"},
      {"x*y>z", "x%2Ay%3Ez"},
      {"with space", "with%20space"},
      {"100%", "100%25"},
      {"\xc3\xa9", "%C3%A9"},
  };
  std::set<std::string> tokens;
  for (const auto& [ne, token] : cases) {
    EXPECT_EQ(neSubjectToken(ne), token) << ne;
    tokens.insert(neSubjectToken(ne));
  }
  EXPECT_EQ(tokens.size(), cases.size());
  EXPECT_EQ(alarmSubject("a.b"), "fm.alarms.a%2Eb");
  EXPECT_EQ(partitionFilter(2, 4), "fm.part.2.*");
  EXPECT_EQ(partitionFilter(0, 1), "");
  EXPECT_EQ(resultMessageId(42, "clear"), "42:clear");
}

TEST(StreamLayout, CredentialsInAServerAddressAreNotShown) {
  const std::map<std::string, std::string> cases = {
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
      {"nats://fm:secret@host:4222", "nats://fm:***@host:4222"},
      {"nats://tok3n@host:4222", "nats://***@host:4222"},
      {"nats://a:1,nats://u:p@b:2", "nats://a:1,nats://u:***@b:2"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(redactedNatsUrl(url), shown) << url;
}

TEST(StreamLayout, TheMappingKeepsAnNeOnOnePartitionAndSpreadsNes) {
  fmtest::PrivateNatsServer server;
  FMTEST_START_NATS_OR_SKIP(server, "fmc-layout", 4);
  std::string error;
  auto nats = NatsConnection::open(server.url(), "layout-test", false, error);
  ASSERT_TRUE(nats) << error;
  ASSERT_TRUE(ensureStreams(*nats, StreamSettings{}, error)) << error;
  ASSERT_TRUE(ensureStreams(*nats, StreamSettings{}, error)) << "a second time: " << error;

  // Each NE twice; the stream says on which subject each message landed.
  const int nes = 40;
  for (int round = 0; round < 2; ++round) {
    for (int ne = 0; ne < nes; ++ne) {
      const std::string name = "NE." + std::to_string(ne);
      jsPubAck* ack = nullptr;
      ASSERT_EQ(js_Publish(&ack, nats->jetStream(), alarmSubject(name).c_str(), "{}", 2, nullptr, nullptr),
                NATS_OK)
          << natsFailure(NATS_ERR);
      jsPubAck_Destroy(ack);
    }
  }
  std::map<std::string, std::set<std::string>> partitionsOfNe;
  for (std::uint64_t seq = 1; seq <= 2 * nes; ++seq) {
    natsMsg* msg = nullptr;
    ASSERT_EQ(js_GetMsg(&msg, nats->jetStream(), kAlarmStream, seq, nullptr, nullptr), NATS_OK);
    const std::string subject = natsMsg_GetSubject(msg);  // fm.part.<P>.<token>
    natsMsg_Destroy(msg);
    ASSERT_EQ(subject.rfind("fm.part.", 0), 0u) << subject;
    const std::size_t dot = subject.find('.', 8);
    partitionsOfNe[subject.substr(dot + 1)].insert(subject.substr(8, dot - 8));
  }
  std::set<std::string> used;
  for (const auto& [token, partitions] : partitionsOfNe) {
    EXPECT_EQ(partitions.size(), 1u) << token;
    used.insert(partitions.begin(), partitions.end());
  }
  EXPECT_EQ(partitionsOfNe.size(), static_cast<std::size_t>(nes));
  EXPECT_EQ(used, (std::set<std::string>{"0", "1", "2", "3"}));
}

}  // namespace

namespace {

TEST(StreamLayout, ServersStartingTogetherAllFindTheStreamsMade) {
  fmtest::PrivateNatsServer server;
  FMTEST_START_NATS_OR_SKIP(server, "fmc-layout-race", 4);
  // Each round a fresh pair of streams, made by eight servers at once.
  for (int round = 0; round < 40; ++round) {
    std::vector<std::unique_ptr<fmcorr::NatsConnection>> connections;
    for (int i = 0; i < 8; ++i) {
      std::string error;
      connections.push_back(fmcorr::NatsConnection::open(server.url(), "race", false, error));
      ASSERT_TRUE(connections.back()) << error;
    }
    std::vector<std::string> errors(connections.size());
    std::vector<std::thread> starts;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      starts.emplace_back([&, i] {
        std::string error;
        if (!fmcorr::ensureStreams(*connections[i], fmcorr::StreamSettings{}, error)) errors[i] = error;
      });
    }
    for (std::thread& start : starts) start.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "") << "round " << round;
    js_DeleteStream(connections.front()->jetStream(), fmcorr::kAlarmStream, nullptr, nullptr);
    js_DeleteStream(connections.front()->jetStream(), fmcorr::kResultStream, nullptr, nullptr);
  }
}

}  // namespace
