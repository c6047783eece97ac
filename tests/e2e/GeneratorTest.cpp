// The generator of synthetic alarms and rules: it makes the bundled example
// exactly, its rules all load, and its streams replay as fmcorr reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::path(::testing::TempDir()) /
            ("fmcorr-gen-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Runs a shell command in the scratch directory; its exit status, output in printed().
  int run(const std::string& command) {
    const std::string shell = "cd '" + work_.string() + "' && (" + command + ") >printed.txt 2>&1";
    const int raw = std::system(shell.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string read(const fs::path& path) const {
    std::ifstream in(path.is_absolute() ? path : work_ / path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string printed() const { return read("printed.txt"); }

  const std::string gen = std::string("'") + FMC_FMCORR_GEN + "'";
  const std::string fmcorr = std::string("'") + FMC_FMCORR + "'";
  const std::string config = std::string(" --config '") + FMC_EXAMPLES_DIR + "/config'";
  fs::path work_;
};

}  // namespace

TEST_F(Generator, MakesTheBundledExampleExactly) {
  ASSERT_EQ(run(gen + " alarms --nes 20 --seconds 3600 --rate 1 --seed 2026 > alarms.jsonl"), 0) << printed();
  EXPECT_TRUE(read("alarms.jsonl") == read(fs::path(FMC_EXAMPLES_DIR) / "network" / "alarms.jsonl"))
      << "examples/network/alarms.jsonl is no longer what its README's command makes";
}

TEST_F(Generator, ThousandGeneratedRulesAllLoad) {
  ASSERT_EQ(run(gen + " rules --rules 1000 --seed 7 > rules.xml"), 0) << printed();
  EXPECT_EQ(run(fmcorr + " check rules.xml" + config), 0) << printed();
  // The generator switches some rules off; those are read and checked, not loaded.
  EXPECT_NE(printed().find("rules.xml: 1000 rules, 58 disabled"), std::string::npos) << printed();
  EXPECT_NE(printed().find("942 rules load, 0 problems"), std::string::npos) << printed();
}

// An XML comment may not hold "--": the generator's own comment must not
// either, for the file to be well-formed to any XML reader.
TEST_F(Generator, RuleFileCommentsHoldNoDoubleHyphen) {
  ASSERT_EQ(run(gen + " rules --rules 3 --seed 9 > rules.xml"), 0) << printed();
  const std::string text = read("rules.xml");
  std::size_t comments = 0;
  for (std::size_t open = text.find("<!--"); open != std::string::npos; open = text.find("<!--", open + 4)) {
    const std::size_t close = text.find("-->", open + 4);
    ASSERT_NE(close, std::string::npos) << text;
    const std::string body = text.substr(open + 4, close - open - 4);
    EXPECT_EQ(body.find("--"), std::string::npos) << body;
    EXPECT_NE(body.back(), '-') << body;
    ++comments;
  }
  EXPECT_EQ(comments, 1u) << text;
  EXPECT_NE(text.find("rules 3, seed 9"), std::string::npos) << text;
}

TEST_F(Generator, StreamsReplayAndEveryAlarmIsAccountedFor) {
  ASSERT_EQ(run(gen + " alarms --nes 5 --seconds 600 --rate 20 --seed 3 > alarms.jsonl"), 0) << printed();
  ASSERT_EQ(run(gen + " rules --rules 50 --seed 3 > rules.xml"), 0) << printed();
  std::size_t lines = 0;
  std::istringstream alarms(read("alarms.jsonl"));
  for (std::string line; std::getline(alarms, line);) ++lines;
  ASSERT_GT(lines, 5000u);
  ASSERT_EQ(run(fmcorr +
                " replay --rules rules.xml --alarms alarms.jsonl --out results.jsonl --db sqlite::memory:" +
                config + " --engines 3"),
            0)
      << printed();
  EXPECT_NE(printed().find("alarms read          " + std::to_string(lines)), std::string::npos) << printed();
  // One line at least per alarm: handed back (once or more) or discarded.
  std::size_t results = 0;
  std::istringstream out(read("results.jsonl"));
  for (std::string line; std::getline(out, line);) ++results;
  EXPECT_GE(results, lines);
}

// A burst adds exactly its alarms, all arriving in its second, and leaves
// the incidents as they were: the stream stays in arrival order, CSNs from 1.
TEST_F(Generator, BurstAddsItsAlarmsInItsSecondAndNothingElse) {
  const std::string stream = gen + " alarms --nes 7 --seconds 120 --rate 5 --seed 4";
  ASSERT_EQ(run(stream + " > plain.jsonl"), 0) << printed();
  ASSERT_EQ(run(stream + " --burst 60:1000 > burst.jsonl"), 0) << printed();
  const long long burstSecond = 1767225600 + 60;
  struct Line {
    long long atMillis;
    std::string text;  // without its CSN
  };
  auto linesOf = [&](const std::string& name) {
    std::vector<Line> lines;
    std::istringstream in(read(name));
    long csn = 0;
    for (std::string line; std::getline(in, line);) {
      const std::string csnField = "{\"csn\":" + std::to_string(++csn) + ",";
      EXPECT_EQ(line.rfind(csnField, 0), 0u) << name << ": " << line;
      const std::size_t at = line.rfind(",\"at\":");
      const double seconds = std::stod(line.substr(at + 6));
      lines.push_back({std::llround(seconds * 1000), line.substr(csnField.size())});
    }
    return lines;
  };
  const std::vector<Line> plain = linesOf("plain.jsonl"), burst = linesOf("burst.jsonl");
  ASSERT_EQ(burst.size(), plain.size() + 1000);
  auto inBurstSecond = [&](const Line& line) { return line.atMillis / 1000 == burstSecond; };
  std::vector<std::string> plainRest, burstRest;
  long plainInSecond = 0, burstInSecond = 0, storm = 0;
  for (const Line& line : plain) {
    plainInSecond += inBurstSecond(line);
    plainRest.push_back(line.text);
  }
  for (std::size_t i = 0; i < burst.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(burst[i - 1].atMillis, burst[i].atMillis) << burst[i].text;
    }
    burstInSecond += inBurstSecond(burst[i]);
    // The storm's faults have serial numbers of their own, from 1500000000.
    if (burst[i].text.find("\"dev_csn\":1500000") != std::string::npos) {
      ++storm;
      EXPECT_TRUE(inBurstSecond(burst[i])) << burst[i].text;
    } else {
      burstRest.push_back(burst[i].text);
    }
  }
  EXPECT_EQ(storm, 1000);
  EXPECT_EQ(burstInSecond, plainInSecond + 1000);
  EXPECT_TRUE(burstRest == plainRest) << "the incidents changed with the burst";
}

TEST_F(Generator, RefusesBadArguments) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {" alarms --nes 0 --seconds 10 --rate 1", "--nes: Value 0 not in range 1 to 1000000"},
      {" alarms --nes 1 --seconds 10 --rate inf", "--rate: must be a number above 0"},
      {" alarms --nes 1 --seconds 10 --rate 1 --start 2147397240", "leave the 32-bit time range"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst 10:5", "--burst: second 10 is not within --seconds 10"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst 3", "--burst: must be SECOND:COUNT"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst 3:0", "--burst: must be SECOND:COUNT"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst -1:5", "--burst"},
      {" rules --rules", "--rules"},
      {" rules --rules 5 --seed", "--seed"},
      {" sideways", "unknown command 'sideways'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(gen + c.arguments), 2) << c.arguments << "\n" << printed();
    EXPECT_NE(printed().find(c.message), std::string::npos) << c.arguments << "\n" << printed();
  }
}

TEST_F(Generator, HelpShowsEveryOptionWithItsDefaultAndVersion) {
  ASSERT_EQ(run(gen + " alarms --help"), 0) << printed();
  for (const char* text : {"--nes N", "--seconds S", "--rate R", "--seed X=1", "=1767225600",
                           "--burst SECOND:COUNT", "Example:"}) {
    EXPECT_NE(printed().find(text), std::string::npos) << text << "\n" << printed();
  }
  ASSERT_EQ(run(gen + " rules --help"), 0) << printed();
  EXPECT_NE(printed().find("--rules K"), std::string::npos) << printed();
  ASSERT_EQ(run(gen + " --version"), 0) << printed();
  EXPECT_EQ(printed().rfind("fmcorr_gen ", 0), 0u) << printed();
}
