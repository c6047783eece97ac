// `fmcorr serve` as a supervisor, with a stand-in for the partition worker
// (fmcorr_fake_worker): the partitions shared among servers, taken over when
// a server dies or stops, a failed worker started again, /metrics and
// /healthz, and the options refused before anything starts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "LiveServe.h"
#include "PrivateNatsServer.h"
#include "serve/PartitionLeases.h"
#include "stream/NatsConnection.h"

namespace {

using namespace fmcorr;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

using fmtest::httpGet;
using fmtest::readFile;
using fmtest::recordsPerCsn;
using fmtest::secondsSince;
using fmtest::waitUntil;
using FmcorrProcess = fmtest::ServeProcess;

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("fmc-supervisor-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "workers");
  }
  void TearDown() override {
    servers_.clear();
    if (bucket_) kvStore_Destroy(bucket_);
    bucket_ = nullptr;
    nats_.reset();
    std::filesystem::remove_all(dir_);
  }

  bool startNats(const char* name) {
    std::string reason;
    if (!nats_server_.start(name, 4, reason)) {
      reason_ = reason;
      return false;
    }
    return true;
  }

  // A supervisor with ID `id` over `partitions` partitions.
  FmcorrProcess& startServer(const std::string& id, int partitions, std::vector<std::string> extra = {},
                             std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> args = {"serve", "--nats",       nats_server_.url(),         "--rules",
                                     rules_,  "--partitions", std::to_string(partitions), "--server-id",
                                     id};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!realWorker_) environment.emplace("FMC_SERVE_WORKER_COMMAND", FMC_FAKE_WORKER);
    environment.emplace("FMC_FAKE_WORKER_DIR", (dir_ / "workers").string());
    servers_.push_back(std::make_unique<FmcorrProcess>((dir_ / (id + ".err")).string(), args, environment));
    return *servers_.back();
  }

  // Who holds each partition's lease now: server ID -> partitions.
  std::map<std::string, int> holders(int partitions) {
    if (!bucket_) {
      std::string error;
      if (!nats_) nats_ = NatsConnection::open(nats_server_.url(), "supervisor-test", false, error);
      if (!nats_ || js_KeyValue(&bucket_, nats_->jetStream(), kLeaseBucket) != NATS_OK) return {};
    }
    std::map<std::string, int> held;
    for (int partition = 0; partition < partitions; ++partition) {
      kvEntry* entry = nullptr;
      if (kvStore_Get(&entry, bucket_, leaseKey(partition).c_str()) == NATS_OK)
        ++held[kvEntry_ValueString(entry)];
      if (entry) kvEntry_Destroy(entry);
    }
    return held;
  }

  bool holdersBecome(const std::map<std::string, int>& expected, milliseconds limit) {
    return waitUntil([&] { return holders(4) == expected; }, limit);
  }

  // The PID a fake worker wrote, or 0.
  pid_t workerPid(const std::string& id, int partition) {
    std::ifstream in(dir_ / "workers" / (id + "." + std::to_string(partition)));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  static bool processGone(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return true;
    // Orphans that nobody reaps linger as zombies: dead all the same.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
  }

  fmtest::PrivateNatsServer nats_server_;
  bool realWorker_ = false;  // the partition worker itself, not the stand-in
  std::string rules_ = std::string(FMC_EXAMPLES_DIR) + "/rules/correlation-rules.xml";
  std::string reason_;
  std::filesystem::path dir_;
  std::vector<std::unique_ptr<FmcorrProcess>> servers_;
  std::unique_ptr<NatsConnection> nats_;
  kvStore* bucket_ = nullptr;
};

#define START_NATS_OR_SKIP(name)                              \
  do {                                                        \
    if (!startNats(name)) {                                   \
      if (std::getenv("FMC_REQUIRE_NATS")) FAIL() << reason_; \
      GTEST_SKIP() << reason_;                                \
    }                                                         \
  } while (0)

TEST_F(SupervisorTest, TwoServersShareThePartitionsAndAKilledOnesMoveWithinTheBound) {
  START_NATS_OR_SKIP("fmc-share");
  FmcorrProcess& a = startServer("a", 4);
  ASSERT_TRUE(holdersBecome({{"a", 4}}, seconds(15))) << a.errors();
  FmcorrProcess& b = startServer("b", 4);
  ASSERT_TRUE(holdersBecome({{"a", 2}, {"b", 2}}, seconds(15))) << a.errors() << b.errors();
  // Each partition comes to have one worker, on the server holding its lease.
  std::vector<pid_t> workersOfB;
  const bool oneWorkerEach = waitUntil(
      [&] {
        workersOfB.clear();
        for (int partition = 0; partition < 4; ++partition) {
          const pid_t onA = workerPid("a", partition), onB = workerPid("b", partition);
          const bool aRuns = !processGone(onA), bRuns = !processGone(onB);
          if (aRuns == bRuns) return false;
          if (bRuns) workersOfB.push_back(onB);
        }
        return true;
      },
      seconds(10));
  ASSERT_TRUE(oneWorkerEach) << a.errors() << b.errors();
  ASSERT_EQ(workersOfB.size(), 2u);

  // Killed outright: its workers die with it, its leases lapse after the
  // TTL (5 s) and the other server takes them at its next scan.
  const Clock::time_point killed = Clock::now();
  b.signal(SIGKILL);
  ASSERT_TRUE(holdersBecome({{"a", 4}}, seconds(12))) << a.errors();
  const double takeover = secondsSince(killed);
  std::cout << "partitions of a server killed with SIGKILL taken over after " << takeover << " s\n";
  EXPECT_LT(takeover, 10.0);
  for (pid_t worker : workersOfB) EXPECT_TRUE(processGone(worker)) << worker;
  EXPECT_TRUE(waitUntil([&] { return workerPid("a", 0) > 0 && workerPid("a", 3) > 0; }, seconds(5)));
}

TEST_F(SupervisorTest, AStoppedServersPartitionsAreTakenAtOnce) {
  START_NATS_OR_SKIP("fmc-stop");
  // A TTL far above the time the handover takes.
  FmcorrProcess& a = startServer("a", 4, {"--lease-seconds", "20"});
  FmcorrProcess& b = startServer("b", 4, {"--lease-seconds", "20"});
  ASSERT_TRUE(holdersBecome({{"a", 2}, {"b", 2}}, seconds(20))) << a.errors() << b.errors();
  const Clock::time_point stopped = Clock::now();
  b.signal(SIGTERM);
  EXPECT_EQ(b.wait(seconds(10)), 0) << b.errors();
  ASSERT_TRUE(holdersBecome({{"a", 4}}, seconds(10))) << a.errors();
  const double takeover = secondsSince(stopped);
  std::cout << "partitions of a server stopped with SIGTERM taken over after " << takeover << " s\n";
  EXPECT_LT(takeover, 5.0);
  EXPECT_NE(b.errors().find("partition"), std::string::npos);
  for (int partition = 0; partition < 4; ++partition) EXPECT_EQ(workerPid("b", partition), 0) << partition;
}

TEST_F(SupervisorTest, AFailedWorkerStartsAgainAndTheMetricsShowTheWorkers) {
  START_NATS_OR_SKIP("fmc-metrics");
  FmcorrProcess& a = startServer("a", 2, {"--metrics", "127.0.0.1:0", "--lease-seconds", "3"});
  int port = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string text = a.errors();
        const std::size_t at = text.find("127.0.0.1:");
        if (at == std::string::npos || text.find("/metrics", at) == std::string::npos) return false;
        port = std::stoi(text.substr(at + 10));
        return true;
      },
      seconds(15)))
      << a.errors();
  std::string body;
  ASSERT_TRUE(waitUntil([&] { return httpGet(port, "/healthz", body) == 200; }, seconds(15))) << body;
  EXPECT_EQ(body, "ok\n");

  auto metricsShow = [&](const std::string& line) {
    return waitUntil(
        [&] { return httpGet(port, "/metrics", body) == 200 && body.find(line) != std::string::npos; },
        seconds(10));
  };
  EXPECT_TRUE(metricsShow("fmcorr_partitions_owned 2")) << body;
  EXPECT_TRUE(metricsShow("fmcorr_facts{engine=\"0\",partition=\"1\"} 11")) << body;
  EXPECT_TRUE(metricsShow("fmcorr_result_latency_seconds_bucket{partition=\"0\",le=\"0.01\"} 5")) << body;
  EXPECT_TRUE(metricsShow("fmcorr_result_latency_seconds_count{partition=\"0\"} 6")) << body;
  EXPECT_TRUE(metricsShow("fmcorr_result_latency_seconds_sum{partition=\"1\"} 400")) << body;
  EXPECT_TRUE(metricsShow("fmcorr_last_rebuild_seconds{partition=\"0\"} 0.5")) << body;
  EXPECT_TRUE(metricsShow("# TYPE fmcorr_alarms_in_total counter")) << body;

  // SIGHUP reaches every worker.
  a.signal(SIGHUP);
  EXPECT_TRUE(metricsShow("fmcorr_rule_reloads_total{partition=\"0\"} 1")) << body;
  EXPECT_TRUE(metricsShow("fmcorr_rule_reloads_total{partition=\"1\"} 1")) << body;

  // A worker that dies is started again while the lease is held.
  const pid_t first = workerPid("a", 0);
  ASSERT_GT(first, 0);
  // The NATS address, which may carry a password, is in the worker's
  // environment, not on the command line any user may list.
  std::string commandLine = readFile("/proc/" + std::to_string(first) + "/cmdline");
  std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
  EXPECT_EQ(commandLine.find(nats_server_.url()), std::string::npos) << commandLine;
  EXPECT_NE(commandLine.find("--partition 0"), std::string::npos) << commandLine;
  EXPECT_NE(
      readFile("/proc/" + std::to_string(first) + "/environ").find("FMC_NATS_URL=" + nats_server_.url()),
      std::string::npos);
  ::kill(first, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return workerPid("a", 0) > 0 && workerPid("a", 0) != first; }, seconds(10)))
      << a.errors();
  EXPECT_TRUE(metricsShow("fmcorr_worker_restarts_total 1")) << body;
  EXPECT_EQ(holders(4), (std::map<std::string, int>{{"a", 2}}));

  // Without NATS the server is not healthy, and it gives up its workers
  // before its leases may lapse.
  kvStore_Destroy(bucket_);
  bucket_ = nullptr;
  nats_.reset();
  ASSERT_EQ(nats_server_.run("kill"), 0);
  EXPECT_TRUE(waitUntil([&] { return httpGet(port, "/healthz", body) == 503; }, seconds(10)));
  EXPECT_EQ(body, "not connected to NATS\n");
  EXPECT_TRUE(metricsShow("fmcorr_leases_lost_total 2")) << body;
  a.signal(SIGTERM);
  EXPECT_EQ(a.wait(seconds(15)), 0) << a.errors();
}

TEST_F(SupervisorTest, AWorkerThatFindsItsInputBadStopsTheServer) {
  START_NATS_OR_SKIP("fmc-bad-worker");
  FmcorrProcess& a = startServer("a", 2, {}, {{"FMC_FAKE_WORKER_EXIT", "2"}});
  EXPECT_EQ(a.wait(seconds(15)), 2) << a.errors();
  EXPECT_NE(a.errors().find("exit 2"), std::string::npos) << a.errors();
}

TEST_F(SupervisorTest, BadOptionsAndRulesAreRefusedBeforeAnythingStarts) {
  // No NATS server at all: nothing gets that far.
  const std::string rules = std::string(FMC_EXAMPLES_DIR) + "/rules/correlation-rules.xml";
  // Its rules 103 to 106 may relate alarms of two NEs.
  const std::string crossing = std::string(FMC_EXAMPLES_DIR) + "/network/rules.xml";
  const std::filesystem::path broken = dir_ / "broken.xml";
  std::ofstream(broken) << "<rules>\n  <rule id=\"1\"\n</rules>\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--rules", rules, "--metrics", "nowhere"}, "--metrics"},
      {{"--rules", rules, "--metrics", "127.0.0.1:70000"}, "--metrics"},
      {{"--rules", rules, "--partitions", "0"}, "--partitions"},
      {{"--rules", rules, "--lease-seconds", "1"}, "--lease-seconds"},
      {{"--rules", rules, "--server-id", "a.b"}, "--server-id"},
      {{"--rules", rules, "--partitions", "2", "--partition", "2"}, "--partition 2"},
      {{"--rules", (dir_ / "absent.xml").string()}, "absent.xml"},
      {{"--rules", broken.string()}, "broken.xml:"},
      {{"--rules", crossing, "--partitions", "4"}, "rules.xml:44: rule 104"},
      {{"--rules", crossing, "--partitions", "4"}, "--partitions 4 refused"},
  };
  int n = 0;
  for (const auto& [options, named] : cases) {
    std::vector<std::string> args = {"serve", "--nats", "nats://127.0.0.1:1"};
    args.insert(args.end(), options.begin(), options.end());
    FmcorrProcess serve((dir_ / ("case" + std::to_string(n++) + ".err")).string(), args, {});
    EXPECT_EQ(serve.wait(seconds(30)), 2) << named << ": " << serve.errors();
    EXPECT_NE(serve.errors().find(named), std::string::npos) << serve.errors();
  }
}

TEST_F(SupervisorTest, TwoServersHandBackEveryAlarmOnceWhenOneIsKilledMidStream) {
  // The program's own publish and records, and its own partition worker.
  START_NATS_OR_SKIP("fmc-e2e");
  realWorker_ = true;
  rules_ = std::string(FMC_EXAMPLES_DIR) + "/network/rules-by-ne.xml";
  const std::string alarms = std::string(FMC_EXAMPLES_DIR) + "/network/alarms.jsonl";
  const std::string& rules = rules_;
  auto server = [&](const std::string& id) -> FmcorrProcess& {
    return startServer(id, 4, {"--speed", "600", "--db", "sqlite:" + (dir_ / (id + ".db")).string()});
  };
  FmcorrProcess& a = server("a");
  FmcorrProcess& b = server("b");
  ASSERT_TRUE(holdersBecome({{"a", 2}, {"b", 2}}, seconds(30))) << a.errors() << b.errors();

  // The hour of the example network in about 6 s, a server killed halfway.
  FmcorrProcess publish((dir_ / "publish.err").string(),
                        {"publish", "--nats", nats_server_.url(), "--speed", "600", alarms}, {});
  std::this_thread::sleep_for(seconds(3));
  const Clock::time_point killed = Clock::now();
  a.signal(SIGKILL);
  ASSERT_TRUE(holdersBecome({{"b", 4}}, seconds(12))) << b.errors();
  const double takeover = secondsSince(killed);
  std::cout << "partitions of the server killed mid-stream taken over after " << takeover << " s\n";
  EXPECT_LT(takeover, 10.0);
  ASSERT_EQ(publish.wait(seconds(60)), 0) << publish.errors();

  // What replay makes of the same alarms.
  const std::string replayed = (dir_ / "replay.jsonl").string();
  ASSERT_EQ(std::system((std::string(FMC_FMCORR) + " replay --rules " + rules + " --alarms " + alarms +
                         " --out " + replayed + " --quiet")
                            .c_str()),
            0);
  int replayMasked = 0;
  const std::map<long, int> expected = recordsPerCsn(replayed, replayMasked);

  const std::string served = (dir_ / "records.jsonl").string();
  int servedMasked = 0;
  std::map<long, int> got;
  const bool allBack = waitUntil(
      [&] {
        FmcorrProcess records((dir_ / "records.err").string(),
                              {"records", "--nats", nats_server_.url(), "--out", served}, {});
        if (records.wait(seconds(30)) != 0) return false;
        got = recordsPerCsn(served, servedMasked);
        return got.size() >= expected.size();
      },
      seconds(60));
  EXPECT_TRUE(allBack) << got.size() << " of " << expected.size() << " CSNs\n" << b.errors();
  EXPECT_EQ(got, expected) << "each input CSN's records, exactly once";
  EXPECT_NEAR(servedMasked, replayMasked, replayMasked / 10.0);
  std::cout << "masked: " << servedMasked << " served, " << replayMasked << " replayed\n";
  b.signal(SIGTERM);
  EXPECT_EQ(b.wait(seconds(20)), 0) << b.errors();
}

}  // namespace
