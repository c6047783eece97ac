// `fmcorr serve` reloading its rule file on SIGHUP while the example
// network's alarms flow through it: a rule modified, a file with a problem
// refused, a rule removed; the server stays up and hands back every alarm's
// records once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LiveServe.h"
#include "PrivateNatsServer.h"

namespace {

using fmtest::Clock;
using fmtest::httpGet;
using fmtest::readFile;
using fmtest::recordsPerCsn;
using fmtest::waitUntil;
using FmcorrProcess = fmtest::ServeProcess;
using std::chrono::seconds;

constexpr int kPartitions = 2;

// The sum over partitions of a per-partition metric (`name{partition=...} N`).
long metricSum(const std::string& body, const std::string& name) {
  long sum = 0;
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + "{", 0) != 0) continue;
    sum += std::stol(line.substr(line.rfind(' ') + 1));
  }
  return sum;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// `text` with its first `from` replaced by `to`; the test fails when absent.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The line (from 1) of the first `what` in `text`.
int lineOf(const std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  return at == std::string::npos ? 0
                                 : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Whether process `pid` has SIGHUP (bit 0 of its mask) blocked.
bool blocksSighup(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & 1u) != 0;
  }
  return false;
}

class ServeReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("fmc-serve-reload-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    processes_.clear();
    std::filesystem::remove_all(dir_);
  }

  FmcorrProcess& start(const std::string& name, const std::vector<std::string>& args) {
    processes_.push_back(std::make_unique<FmcorrProcess>((dir_ / (name + ".err")).string(), args,
                                                         std::map<std::string, std::string>{}));
    return *processes_.back();
  }

  // The rule file the server reads, replaced whole at once so that a reload
  // never meets half of it.
  void writeRules(const std::string& text) {
    const std::filesystem::path next = dir_ / "rules.xml.next";
    {
      std::ofstream out(next, std::ios::binary);
      out << text;
      ASSERT_TRUE(out.good());
    }
    std::filesystem::rename(next, rules_);
  }

  // The records `fmcorr replay` makes of the alarms with `rules`, per CSN.
  std::map<long, int> replay(const std::string& rules, const std::string& name, int& masked) {
    const std::string path = (dir_ / (name + ".xml")).string();
    std::ofstream(path, std::ios::binary) << rules;
    const std::string out = (dir_ / (name + ".jsonl")).string();
    EXPECT_EQ(std::system((std::string(FMC_FMCORR) + " replay --rules " + path + " --alarms " + alarms_ +
                           " --out " + out + " --quiet")
                              .c_str()),
              0);
    return recordsPerCsn(out, masked);
  }

  fmtest::PrivateNatsServer nats_;
  std::filesystem::path dir_;
  std::string rules_;
  const std::string alarms_ = std::string(FMC_EXAMPLES_DIR) + "/network/alarms.jsonl";
  std::vector<std::unique_ptr<FmcorrProcess>> processes_;
};

TEST_F(ServeReloadTest, RulesReloadedWhileAlarmsFlowKeepEveryAlarmsRecordsOnce) {
  FMTEST_START_NATS_OR_SKIP(nats_, "fmc-reload", kPartitions);
  rules_ = (dir_ / "rules.xml").string();
  // The rules split by NE, then rule 105 with another period, then without
  // rule 102; and a file whose problem names a field that does not exist,
  // with a control character the server must not print as it is.
  const std::string first = readFile(std::string(FMC_EXAMPLES_DIR) + "/network/rules-by-ne.xml");
  const std::string modified = replaced(first, "period=\"30\"", "period=\"10\"");
  const std::size_t rule102 = modified.find("  <rule id=\"102\"");
  const std::size_t after102 = modified.find("</rule>", rule102) + std::string("</rule>\n").size();
  ASSERT_NE(rule102, std::string::npos);
  const std::string last = modified.substr(0, rule102) + modified.substr(after102);
  const std::string broken =
      replaced(last, "field=\"fdn\" operator=\"eq\"/>", "field=\"fdm\x1b[31m\" operator=\"eq\"/>");
  const int brokenLine = lineOf(broken, "fdm\x1b");
  writeRules(first);

  FmcorrProcess& server =
      start("serve", {"serve", "--nats", nats_.url(), "--rules", rules_, "--partitions",
                      std::to_string(kPartitions), "--server-id", "a", "--speed", "600", "--metrics",
                      "127.0.0.1:0", "--db", "sqlite:" + (dir_ / "ids.db").string()});
  // Both workers waiting for the first alarm, and the metrics' port.
  int port = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string text = server.errors();
        const std::size_t at = text.find("127.0.0.1:");
        if (at == std::string::npos || text.find("/metrics", at) == std::string::npos) return false;
        port = std::stoi(text.substr(at + 10));
        return occurrences(text, "waiting for the first alarm") == kPartitions;
      },
      seconds(30)))
      << server.errors();
  std::string body;
  auto metric = [&](const std::string& name) {
    return httpGet(port, "/metrics", body) == 200 ? metricSum(body, name) : -1;
  };
  // Applied by every worker: the count of reloads, and their lines.
  auto reloaded = [&](long times, const std::string& line) {
    return waitUntil(
        [&] {
          return metric("fmcorr_rule_reloads_total") == times * kPartitions &&
                 occurrences(server.errors(), line) == kPartitions;
        },
        seconds(15));
  };

  // The hour of the example network in about 6 s.
  FmcorrProcess& publish = start("publish", {"publish", "--nats", nats_.url(), "--speed", "600", alarms_});
  // Both workers live (rebuilt: a SIGHUP before then waits) and fed.
  ASSERT_TRUE(waitUntil(
      [&] {
        return occurrences(server.errors(), "rebuilt from the log") == kPartitions &&
               metric("fmcorr_alarms_in_total") >= 300;
      },
      seconds(20)))
      << body << server.errors();
  const long inAtFirstReload = metric("fmcorr_alarms_in_total");

  writeRules(modified);
  server.signal(SIGHUP);
  EXPECT_TRUE(
      reloaded(1, "rules reloaded: 0 added, 0 enabled, 1 modified, 0 disabled, 0 removed, 4 unchanged"))
      << body << server.errors();

  // Refused whole, with the file, line and rule, the field escaped.
  writeRules(broken);
  server.signal(SIGHUP);
  const std::string where = rules_ + ":" + std::to_string(brokenLine) + ": rule 105";
  EXPECT_TRUE(waitUntil([&] { return occurrences(server.errors(), where) == kPartitions; }, seconds(15)))
      << where << "\n"
      << server.errors();
  EXPECT_TRUE(waitUntil(
      [&] {
        return occurrences(server.errors(),
                           ": not reloaded, 1 problem; the rules loaded stay as they were") == kPartitions;
      },
      seconds(15)))
      << server.errors();
  EXPECT_EQ(server.errors().find('\x1b'), std::string::npos) << "unescaped";
  EXPECT_EQ(metric("fmcorr_rule_reloads_total"), kPartitions) << body;

  // The rules of before the refused file are what the last one is compared
  // with: only the removal is new.
  writeRules(last);
  server.signal(SIGHUP);
  EXPECT_TRUE(
      reloaded(2, "rules reloaded: 0 added, 0 enabled, 0 modified, 0 disabled, 1 removed, 4 unchanged"))
      << body << server.errors();
  const long inAtLastReload = metric("fmcorr_alarms_in_total");
  std::cout << "reloads applied after " << inAtFirstReload << " and " << inAtLastReload << " alarms\n";
  ASSERT_EQ(publish.wait(seconds(60)), 0) << publish.errors();

  int firstMasked = 0, lastMasked = 0;
  const std::map<long, int> expected = replay(first, "first", firstMasked);
  const std::map<long, int> expectedLast = replay(last, "last", lastMasked);
  ASSERT_EQ(expected, expectedLast) << "the rule changes add or take no clear record";

  const std::string served = (dir_ / "records.jsonl").string();
  int servedMasked = 0;
  std::map<long, int> got;
  const bool allBack = waitUntil(
      [&] {
        FmcorrProcess& records = start("records", {"records", "--nats", nats_.url(), "--out", served});
        if (records.wait(seconds(30)) != 0) return false;
        got = recordsPerCsn(served, servedMasked);
        return got.size() >= expected.size();
      },
      seconds(60));
  EXPECT_TRUE(allBack) << got.size() << " of " << expected.size() << " CSNs\n" << server.errors();
  EXPECT_EQ(got, expected) << "each input CSN's records, exactly once";
  // The reloads change the outcome midway: between the two rule sets'.
  std::cout << "masked: " << servedMasked << " served, " << firstMasked << " and " << lastMasked
            << " replayed with the first and the last rules\n";
  EXPECT_GE(servedMasked, 0.9 * std::min(firstMasked, lastMasked));
  EXPECT_LE(servedMasked, 1.1 * std::max(firstMasked, lastMasked));

  EXPECT_EQ(httpGet(port, "/healthz", body), 200) << body;
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(seconds(20)), 0) << server.errors();
}

TEST_F(ServeReloadTest, ASighupWhileTheServerStartsEndsNeitherItNorItsWorkers) {
  FMTEST_START_NATS_OR_SKIP(nats_, "fmc-reload-start", kPartitions);
  rules_ = std::string(FMC_EXAMPLES_DIR) + "/network/rules-by-ne.xml";
  FmcorrProcess& server = start("serve", {"serve", "--nats", nats_.url(), "--rules", rules_, "--partitions",
                                          std::to_string(kPartitions), "--server-id", "a", "--db",
                                          "sqlite:" + (dir_ / "ids.db").string()});
  // From the moment the server holds SIGHUP back (/proc shows it blocked),
  // SIGHUP over and over until both workers are up: some come while the
  // server checks the rules and while a worker starts.
  ASSERT_TRUE(
      waitUntil([&] { return blocksSighup(server.pid()); }, seconds(15), std::chrono::milliseconds(1)))
      << server.errors();
  const bool up = waitUntil(
      [&] {
        server.signal(SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return occurrences(server.errors(), "rebuilt from the log") >= kPartitions;
      },
      seconds(20));
  EXPECT_TRUE(up) << server.errors();
  // No worker ended by the signal (128 + SIGHUP).
  EXPECT_EQ(server.errors().find("the worker ended with status 129"), std::string::npos) << server.errors();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(seconds(20)), 0) << server.errors();
}

}  // namespace
