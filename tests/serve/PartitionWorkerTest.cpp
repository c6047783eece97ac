// A partition worker against a NATS server of the test's own: every alarm's
// records on the results stream once, with the masking replay gives; a
// worker killed while it holds a root rebuilt by the next; a NATS server
// that goes away mid-run waited for.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateNatsServer.h"
#include "stream/NatsConnection.h"
#include "stream/StreamLayout.h"

namespace {

using namespace fmcorr;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A root (alarm 100) masks a port down (alarm 200) that occurs after it on
// its NE, for `period` seconds of the server's clock.
std::string maskingRules(int period) {
  return "<correlation-rules>\n"
         "  <rule id=\"1001\" name=\"Board fault masks port down\" period=\"" +
         std::to_string(period) +
         "\" priority=\"5\" state=\"enable\">\n"
         "    <object id=\"1\" group=\"1\" alarm=\"100\"/>\n"
         "    <object id=\"2\" group=\"1\" alarm=\"200\"/>\n"
         "    <condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>\n"
         "    <condition object=\"1\" related=\"2\" field=\"occurtime\" operator=\"lt\"/>\n"
         "    <action type=\"mask\" object=\"2\"/>\n"
         "  </rule>\n"
         "</correlation-rules>\n";
}

std::string alarmLine(long csn, int alarm, const std::string& ne, long occur, double at,
                      bool cleared = false) {
  nlohmann::ordered_json line;
  line["csn"] = csn;
  line["group"] = 1;
  line["alarm"] = alarm;
  line["kind"] = 1;
  line["level"] = 3;
  line["ne_fdn"] = ne;
  line["fdn"] = ne + ",Board=1";
  line["occur_utc"] = occur;
  line["occur_ne"] = occur;
  if (cleared) {
    line["cleared"] = 1;
    line["clear_utc"] = occur + 1;
  }
  line["at"] = at;
  return line.dump();
}

// A worker process, its status lines read from a pipe.
class Worker {
 public:
  explicit Worker(std::vector<std::string> args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    args.push_back("--status-fd");
    args.push_back("3");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeFds[1], 3);
      std::vector<char*> argv;
      static std::string program = FMC_TEST_WORKER;
      argv.push_back(program.data());
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    status_ = pipeFds[0];
  }
  ~Worker() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (status_ >= 0) ::close(status_);
  }
  // Waits up to `seconds` for a status line in `state`; false when none came.
  bool waitFor(const std::string& state, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::string buffer;
    while (Clock::now() < deadline) {
      pollfd wait{status_, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(status_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
        if (end == 0) continue;
        if (nlohmann::json::parse(buffer.substr(0, end)).at("state") == state) return true;
      }
    }
    return false;
  }
  // Sends `signal` and waits for the exit status (-1: killed by a signal).
  int stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

class PartitionWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fmc-worker-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  bool connect(std::string& error) {
    nats_ = NatsConnection::open(server_.url(), "worker-test", false, error);
    return nats_ && ensureStreams(*nats_, StreamSettings{}, error);
  }
  std::string writeRules(int period) {
    const std::string path = (dir_ / "rules.xml").string();
    std::ofstream(path) << maskingRules(period);
    return path;
  }
  std::vector<std::string> workerArgs(const std::string& rules, double speed) {
    return {"--config", std::string(FMC_EXAMPLES_DIR) + "/config",
            "--nats",   server_.url(),
            "--rules",  rules,
            "--speed",  std::to_string(speed)};
  }
  // Publishes each line to its NE's subject, retrying while NATS is away.
  void publish(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const std::string ne = nlohmann::json::parse(line).at("ne_fdn").get<std::string>();
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      while (true) {
        jsPubAck* ack = nullptr;
        const natsStatus status = js_Publish(&ack, nats_->jetStream(), alarmSubject(ne).c_str(), line.data(),
                                             static_cast<int>(line.size()), nullptr, nullptr);
        jsPubAck_Destroy(ack);
        if (status == NATS_OK) break;
        ASSERT_LT(Clock::now(), deadline) << natsFailure(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }
  // The results stream by message ID, once every ID of `wanted` is there
  // or the time is up. Counts every message seen under its ID.
  std::map<std::string, std::vector<std::string>> results(const std::set<std::string>& wanted, int seconds) {
    std::map<std::string, std::vector<std::string>> byId;
    std::uint64_t next = 1;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      natsMsg* msg = nullptr;
      const natsStatus status = js_GetMsg(&msg, nats_->jetStream(), kResultStream, next, nullptr, nullptr);
      if (status != NATS_OK) {
        bool all = true;
        for (const std::string& id : wanted) all = all && byId.count(id) > 0;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      const char* id = nullptr;
      natsMsgHeader_Get(msg, "Nats-Msg-Id", &id);
      byId[id ? id : "?"].emplace_back(natsMsg_GetData(msg),
                                       static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
      natsMsg_Destroy(msg);
      ++next;
    }
    return byId;
  }

  fmtest::PrivateNatsServer server_;
  std::unique_ptr<NatsConnection> nats_;
  fs::path dir_;
};

std::string withoutAt(const std::string& line) {
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
  record.erase("at");
  return record.dump();
}

TEST_F(PartitionWorkerTest, EveryAlarmsRecordsComeOnceWithTheMaskingReplayGives) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-worker-a", 4);
  std::string error;
  ASSERT_TRUE(connect(error)) << error;
  const std::string rules = writeRules(60);
  // Per NE: a root, two port downs after it (the first carrying its own
  // clear, which sends it out at once), an alarm no rule knows; and a port
  // down on an NE with no root, held its period, then followed by the clear
  // record settlement adds.
  std::vector<std::string> lines;
  long csn = 1;
  const double at = 1767225600;
  for (int ne = 0; ne < 20; ++ne) {
    const std::string name = "NE=" + std::to_string(ne);
    lines.push_back(alarmLine(csn++, 100, name, 1000, at + ne * 0.01));
    lines.push_back(alarmLine(csn++, 200, name, 1001, at + ne * 0.01 + 0.001, true));
    lines.push_back(alarmLine(csn++, 200, name, 1002, at + ne * 0.01 + 0.002));
    lines.push_back(alarmLine(csn++, 300, name, 1003, at + ne * 0.01 + 0.003));
  }
  lines.push_back(alarmLine(csn++, 200, "NE=lonely", 1004, at + 1, true));
  const std::string alarms = (dir_ / "alarms.jsonl").string();
  {
    std::ofstream out(alarms);
    for (const std::string& line : lines) out << line << "\n";
  }
  const std::string replayed = (dir_ / "replayed.jsonl").string();
  ASSERT_EQ(std::system((std::string(FMC_FMCORR) + " replay --quiet --config " + FMC_EXAMPLES_DIR +
                         "/config --rules " + rules + " --alarms " + alarms + " --out " + replayed)
                            .c_str()),
            0);
  std::map<std::string, std::string> expected;  // by message ID, without `at`
  std::ifstream in(replayed);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    const long id = record.at("csn").get<long>();
    const bool clear = record.value("kind", 0) == 2 && record.value("marker", 0) == -2;
    expected[std::to_string(id) + (record.contains("discarded") ? ":discarded"
                                   : clear                      ? ":clear"
                                                                : ":alarm")] = withoutAt(line);
  }
  ASSERT_EQ(expected.size(), lines.size() + 1) << "the lonely port down's clear record";

  // At 600 times the wall clock each NE's alarms arrive within a clock
  // second, as the recording has them: the first half before the worker
  // starts (its rebuild correlates them), the rest once it is live.
  const std::vector<std::string> early(lines.begin(), lines.begin() + 40);
  const std::vector<std::string> late(lines.begin() + 40, lines.end());
  publish(early);
  Worker worker(workerArgs(rules, 600));
  ASSERT_TRUE(worker.waitFor("live", 30));
  // A message that is no alarm line is reported and acknowledged; it has
  // no record and stops nothing.
  publish({R"({"csn":"x","ne_fdn":"NE=1"})"});
  publish(late);
  std::set<std::string> wanted;
  for (const auto& [id, line] : expected) wanted.insert(id);
  const auto got = results(wanted, 60);
  std::size_t masked = 0;
  for (const auto& [id, line] : expected) {
    auto found = got.find(id);
    ASSERT_NE(found, got.end()) << id << " never came";
    ASSERT_EQ(found->second.size(), 1u) << id;
    EXPECT_EQ(withoutAt(found->second.front()), line) << id;
    if (line.find("\"root_id\":\"\"") == std::string::npos) ++masked;
  }
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(masked, 40u);
  EXPECT_EQ(worker.stop(SIGTERM), 0);
}

TEST_F(PartitionWorkerTest, ARootHeldByAKilledWorkerStillMasksAfterTheRestart) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-worker-b", 4);
  std::string error;
  ASSERT_TRUE(connect(error)) << error;
  // An hour of clock at 600 times: held 6 s of wall time.
  const std::string rules = writeRules(3600);
  const double at = 1767225600;
  {
    // The stream's first alarm starts the clock: a worker at another speed
    // than the wall clock's waits for one.
    publish({alarmLine(9, 300, "NE=9", 1000, at)});
    Worker first(workerArgs(rules, 600));
    ASSERT_TRUE(first.waitFor("live", 30));
    publish({alarmLine(1, 100, "NE=1", 1000, at), alarmLine(2, 300, "NE=1", 1000, at)});
    // The unrelated alarm's record tells that the worker has both.
    const auto got = results({"2:alarm"}, 30);
    ASSERT_EQ(got.count("2:alarm"), 1u);
    ASSERT_EQ(got.count("1:alarm"), 0u) << "the root is held";
    first.stop(SIGKILL);
  }
  Worker second(workerArgs(rules, 600));
  ASSERT_TRUE(second.waitFor("live", 30));
  publish({alarmLine(3, 200, "NE=1", 1001, at + 1)});
  const auto got = results({"1:alarm", "2:alarm", "3:alarm"}, 60);
  for (const char* id : {"1:alarm", "2:alarm", "3:alarm"}) {
    ASSERT_EQ(got.count(id), 1u) << id;
    EXPECT_EQ(got.at(id).size(), 1u) << id;
  }
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(nlohmann::json::parse(got.at("3:alarm").front()).at("root_id"), "1");
  EXPECT_EQ(second.stop(SIGTERM), 0);
}

TEST_F(PartitionWorkerTest, ANatsServerRestartedMidRunLosesNothing) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-worker-c", 4);
  std::string error;
  ASSERT_TRUE(connect(error)) << error;
  const std::string rules = writeRules(60);
  std::set<std::string> wanted;
  publish({alarmLine(1000, 300, "NE=9", 1000, 1767225600)});  // starts the clock
  wanted.insert("1000:alarm");
  Worker worker(workerArgs(rules, 600));
  ASSERT_TRUE(worker.waitFor("live", 30));
  std::vector<std::string> before, after;
  for (long csn = 1; csn <= 200; ++csn) {
    (csn <= 100 ? before : after)
        .push_back(alarmLine(csn, csn % 2 ? 100 : 200, "NE=" + std::to_string(csn % 7), 1000 + csn,
                             1767225600 + csn * 0.01));
    wanted.insert(std::to_string(csn) + ":alarm");
  }
  publish(before);
  ASSERT_EQ(server_.run("kill"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(server_.run("restart"), 0);
  publish(after);
  const auto got = results(wanted, 60);
  for (const std::string& id : wanted) {
    ASSERT_EQ(got.count(id), 1u) << id << " lost";
    EXPECT_EQ(got.at(id).size(), 1u) << id;
  }
  EXPECT_EQ(worker.stop(SIGTERM), 0);
}

}  // namespace
