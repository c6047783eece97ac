// A scratch directory for one test that runs the fmcorr binary, with the
// rules and alarms of a small masking case at hand.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ReplayFixture : public ::testing::Test {
 protected:
  // A board fault masks a port down on its NE: of these four alarms, csn 2 is masked under csn 1.
  static constexpr const char* kRules =
      "<correlation-rules>\n"
      "  <rule id=\"1001\" name=\"Board fault masks port down on its NE\" period=\"60\">\n"
      "    <object id=\"1\" group=\"1\" alarm=\"100\"/>\n"
      "    <object id=\"2\" group=\"1\" alarm=\"200\"/>\n"
      "    <condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>\n"
      "    <action type=\"mask\" object=\"2\"/>\n"
      "  </rule>\n"
      "</correlation-rules>\n";
  static constexpr const char* kAlarms =
      "{\"csn\":1,\"group\":1,\"alarm\":100,\"ne_fdn\":\"NE=1\",\"occur_utc\":1767225600}\n"
      "{\"csn\":2,\"group\":1,\"alarm\":200,\"ne_fdn\":\"NE=1\",\"occur_utc\":1767225601}\n"
      "{\"csn\":3,\"group\":1,\"alarm\":200,\"ne_fdn\":\"NE=2\",\"occur_utc\":1767225602}\n"
      "{\"csn\":4,\"group\":1,\"alarm\":300,\"ne_fdn\":\"NE=1\",\"occur_utc\":1767225603}\n";

  void SetUp() override {
    work_ = std::filesystem::path(::testing::TempDir()) /
            ("fmcorr-replay-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    write("rules.xml", kRules);
    write("alarms.jsonl", kAlarms);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  void write(const std::string& name, const std::string& text) const { std::ofstream(work_ / name) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(work_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs a shell command in the scratch directory; its exit status, what it printed in printed().
  int run(const std::string& command) const {
    const std::string shell = "cd '" + work_.string() + "' && (" + command + ") >printed.txt 2>&1";
    const int raw = std::system(shell.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // `fmcorr replay --rules rules.xml` with the example configuration and `arguments`.
  int replay(const std::string& arguments) const {
    return run(fmcorr + " replay --rules rules.xml --config '" + FMC_EXAMPLES_DIR + "/config' " + arguments);
  }
  std::string printed() const { return read("printed.txt"); }
  bool printedHas(const std::string& text) const { return printed().find(text) != std::string::npos; }

  const std::string fmcorr = std::string("'") + FMC_FMCORR + "'";
  std::filesystem::path work_;
};
