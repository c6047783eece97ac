// `fmcorr test` through its entry point, with the replays in the real fmcorr:
// the example's test file passes, a wrong one reports expected against got per
// CSN, a bad test file names its line and key, the explain hook appends what
// `fmcorr explain` says, and inline alarms become the alarm lines they mean.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ruletest/TestAlarm.h"
#include "ruletest/TestCommand.h"

namespace fs = std::filesystem;

namespace {

// The configuration directory run() hands to the command each time. The explain test also expects
// this exact path back after --config.
const std::string kConfig = std::string(FMC_EXAMPLES_DIR) + "/config";
// The path that write() puts in place of {rules}, so a test file kept in the scratch directory can
// still name the example's rules by an absolute path.
const std::string kExampleRules = std::string(FMC_EXAMPLES_DIR) + "/network/rules.xml";

// Gives each test a directory of its own, a way to write test files into it and a way to run the
// command in this process with its output captured. output_ holds the text of the latest run
// alone, so check it before calling run() again.
class RuleTests : public ::testing::Test {
 protected:
  // TMPDIR is set before a test body runs, because the command and the processes it starts take
  // their temporary directory from the environment.
  void SetUp() override {
    // The test name keeps tests of one process apart, and the process ID keeps apart test
    // processes running at the same time.
    work_ =
        fs::path(::testing::TempDir()) /
        ("fmcorr-rule-tests-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(::getpid()));
    // A directory left by an earlier process that had the same ID would otherwise bring old files
    // into this test. Creating work_/tmp creates work_ as well.
    fs::remove_all(work_);
    fs::create_directories(work_ / "tmp");
    // The scratch directories of the runs land here, to see them removed.
    ::setenv("TMPDIR", (work_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    fs::remove_all(work_);
  }

  // runRuleTests with what it prints (standard output, then error) in output_.
  int run(const std::vector<std::string>& files, const std::string& fmcorr = FMC_FMCORR) {
    // The command writes to std::cout and std::cerr of this process, so their buffers are swapped
    // for local ones during the call. Both are put back before returning, since the streams would
    // otherwise point at buffers that end with this function.
    std::stringstream out, err;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    const int status = fmcorr::runRuleTests(files, kConfig, fmcorr);
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    output_ = out.str() + err.str();
    return status;
  }

  // Writes a test file into work_ and returns its full path, which is also the prefix the
  // command's messages carry. An existing file of that name is overwritten, which lets the table
  // loops reuse one name for all their cases.
  std::string write(const std::string& name, std::string text) {
    // Replaces every {rules}; 7 is the length of that marker. The search restarts at the beginning
    // each time, and ends because the path put in does not contain the marker itself.
    for (std::size_t at = text.find("{rules}"); at != std::string::npos; at = text.find("{rules}")) {
      text.replace(at, 7, kExampleRules);
    }
    const fs::path path = work_ / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before run() reads it.
    std::ofstream(path) << text;
    return path.string();
  }

  // True when a run left anything in the directory TMPDIR names. A test asks this after its last
  // run, so that one check covers all its runs.
  bool scratchLeft() const { return !fs::is_empty(work_ / "tmp"); }

  fs::path work_;
  std::string output_;
};

TEST_F(RuleTests, ExampleTestFilePasses) {
  const std::string file = std::string(FMC_EXAMPLES_DIR) + "/network/rules.test.yaml";
  EXPECT_EQ(run({file}), 0) << output_;
  // The whole output is compared, so a passing file must print its verdict line and nothing else,
  // on standard error either.
  EXPECT_EQ(output_, file + ": PASS, 6 cases\n");
  EXPECT_FALSE(scratchLeft());
}

// Covers rules written in the test file itself instead of named by rule_file. The exact comparison
// again rules out any extra output.
TEST_F(RuleTests, InlineRulesAndBothFormsOfInlineAlarmsPass) {
  const std::string file = std::string(FMC_RULE_TESTS_DIR) + "/inline.test.yaml";
  EXPECT_EQ(run({file}), 0) << output_;
  EXPECT_EQ(output_, file + ": PASS, 2 cases\n");
  EXPECT_FALSE(scratchLeft());
}

// One wrong expectation gives one line, headed by the line of the test file that holds it. Times
// are shown both as an offset and as an absolute time: +60 is 1767225666.46 and +61.54 is
// 1767225668, so both count from 1767225606.46. A discarded alarm has no level to compare, so its
// level line says "got discarded".
TEST_F(RuleTests, WrongExpectationsAreReportedExpectedAgainstGotPerCsn) {
  const std::string file = std::string(FMC_RULE_TESTS_DIR) + "/wrong.test.yaml";
  EXPECT_EQ(run({file}), 1);
  const std::vector<std::string> lines = {
      "FAIL " + file + ":7: a board fault masks its ports\n",
      "  " + file + ":9: csn 20 masked_under: expected [18, 21], got [18]\n",
      "  " + file + ":10: csn 21 not_masked: expected true, got false (masked under [18])\n",
      "  " + file + ":12: csn 18 level: expected 1, got 2\n",
      "  " + file + ":13: csn 18 corr_group: expected [18, 20], got [18, 20, 21, 22, 24] (&20&)\n",
      "FAIL " + file + ":19: a port reported down again is discarded\n",
      "  " + file + ":21: csn 3 discarded: expected false, got true\n",
      "  " + file + ":21: csn 3 level: expected 3, got discarded\n",
      "  " + file + ":22: csn 2 handed_back_at: expected +60 (1767225666.46), got +61.54 (1767225668)\n",
      "  " + file + ":22: csn 2 rules: expected [103], got [105]\n",
      file + ": FAIL, 2 of 3 cases failed\n",
  };
  // Each search starts where the line before it ended, so the loop checks the order as well as the
  // presence. Lines not in the list may stand in between, which is why the passing case is checked
  // for separately below.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = output_.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << output_;
    at = found + line.size();
  }
  // The case that passes is not reported.
  EXPECT_EQ(output_.find("far-end"), std::string::npos) << output_;
  EXPECT_FALSE(scratchLeft());
}

// The statuses rank as 0 for a pass, 1 for a failed expectation and 2 for a file that cannot be
// used.
TEST_F(RuleTests, SeveralFilesEachGetAVerdictAndTheWorstStatus) {
  const std::string pass = std::string(FMC_EXAMPLES_DIR) + "/network/rules.test.yaml";
  const std::string fail = std::string(FMC_RULE_TESTS_DIR) + "/wrong.test.yaml";
  const std::string bad = write("bad.test.yaml", "rule_file: {rules}\n");
  EXPECT_EQ(run({pass, fail}), 1);
  // The bad file comes first, so its 2 has to survive the 0 and the 1 that follow, and the two
  // files after it must still be run and get their verdicts.
  EXPECT_EQ(run({bad, pass, fail}), 2);
  for (const std::string& verdict :
       {pass + ": PASS, 6 cases", fail + ": FAIL, 2 of 3 cases failed", bad + ": ERROR, not a test file"}) {
    EXPECT_NE(output_.find(verdict), std::string::npos) << verdict << "\n" << output_;
  }
  // No files at all is a usage error, not an empty pass. This run replaces output_, so it has to
  // come after the verdicts are checked.
  EXPECT_EQ(run({}), 2);
}

TEST_F(RuleTests, BadTestFilesNameFileLineAndKey) {
  const std::string alarm = "alarms:\n  - \"csn=1 alarm=1/100 ne=NE=1\"\n";
  const std::string expect = "tests:\n  - expect:\n      - {csn: 1, not_masked: true}\n";
  // A directory whose name looks like a rule file: the path exists, so it must be refused as "not
  // a file" and not as "no such file".
  fs::create_directories(work_ / "dir.xml");
  // Each text breaks one rule of the format. The messages for missing.xml and dir.xml show that a
  // relative rule_file is looked up beside the test file, not in the current directory.
  const struct {
    std::string text;
    std::string message;  // after "FILE:"
  } cases[] = {
      {"tests: [\n", "2: not YAML"},
      {"- a list\n", "1: a test file is not a map of keys"},
      {"rule_file: {rules}\nalarm: x\n" + expect, "2: key 'alarm': not a key of a test file"},
      {alarm + expect, "1: key 'rule_file' or 'rules': give one"},
      {"rule_file: missing.xml\n" + alarm + expect,
       "1: key 'rule_file': " + (work_ / "missing.xml").string() + ": no such file"},
      {"rule_file: dir.xml\n" + alarm + expect,
       "1: key 'rule_file': " + (work_ / "dir.xml").string() + ": not a file"},
      {"rule_file: {rules}\nalarm_file: a.jsonl\n" + alarm + expect,
       "3: key 'alarms': alarm_file is given too"},
      {"rule_file: {rules}\n" + expect, "3: key 'alarms': missing"},
      {"rule_file: {rules}\n" + alarm, "1: key 'tests': missing"},
      {"rule_file: {rules}\nalarms:\n  - \"csn=1 alarm=1/100 ne\"\n" + expect, "3: 'ne' is not key=value"},
      {"rule_file: {rules}\nalarms:\n  - \"csn=1 alarm=1/100 append='x\"\n" + expect,
       "3: alarm key 'append': the quote is not closed"},
      {"rule_file: {rules}\nalarms:\n  - {csn: 1, alarm: 1/100, ne_fnd: NE=1}\n" + expect,
       "3: alarm key 'ne_fnd': not a key of an alarm line"},
      {"rule_file: {rules}\nalarms:\n  - \"csn=1 group=1\"\n" + expect, "3: alarm key 'alarm': missing"},
      {"rule_file: {rules}\nalarms:\n  - \"csn=x alarm=1/100\"\n" + expect,
       "3: alarm key 'csn': 'x' is not a decimal whole number"},
      {"rule_file: {rules}\nalarms:\n  - \"csn=1 alarm=1/100 at=soon\"\n" + expect,
       "3: alarm key 'at': 'soon' is not a time"},
      {"rule_file: {rules}\n" + alarm + "  - \"csn=1 alarm=1/200\"\n" + expect,
       "4: alarm key 'csn': 1 is given to two alarms"},
      {"rule_file: {rules}\nalarms:\n  - \"csn=1 alarm=1/100 at=+5\"\n  - \"csn=2 alarm=1/100 at=+4\"\n" +
           expect,
       "4: alarm key 'at': arrives before the alarm above it"},
      {"rule_file: {rules}\n" + alarm + "tests:\n  - expect:\n      - {csn: 9, level: 2}\n",
       "6: key 'csn': 9 is not the CSN of an input alarm"},
      {"rule_file: {rules}\n" + alarm + "tests:\n  - expect:\n      - {csn: 1}\n",
       "6: csn 1: nothing is expected"},
      {"rule_file: {rules}\n" + alarm + "tests:\n  - expect:\n      - {csn: 1, not_masked: maybe}\n",
       "6: key 'not_masked': is not true or false"},
      {"rule_file: {rules}\n" + alarm + "tests:\n  - expect:\n      - {csn: 1, level: 300}\n",
       "6: key 'level': '300' is not a whole number from 0 to 127"},
      {"rule_file: {rules}\n" + alarm + "tests:\n  - expect:\n      - csn: 1\n        masked_under: [2, x]\n",
       "7: key 'masked_under': 'x' is not a decimal whole number"},
      {"rule_file: {rules}\n" + alarm + "tests:\n  - expect:\n      - {csn: 1, handed_back_at: soon}\n",
       "6: key 'handed_back_at': 'soon' is not +SECONDS"},
      {"rule_file: {rules}\n" + alarm +
           "tests:\n  - expect:\n      - csn: 1\n        level: 2\n        level: 3\n",
       "8: key 'level': given twice"},
      {"rule_file: {rules}\n" + alarm + "tests:\n  - name: x\n    expect: []\n",
       "6: key 'expect': needs a list"},
      // Found by the replay, named at the test file's line.
      {"rule_file: {rules}\nalarms:\n  - \"csn=1 alarm=1/100 level=300\"\n" + expect, "3: field 'level'"},
      {"rules: |\n  <correlation-rules>\n    <rule id=\"7\" name=\"x\" period=\"60\">\n"
       "      <object id=\"1\" group=\"1\" alarm=\"100\"/>\n      <action type=\"mask\" object=\"2\"/>\n"
       "    </rule>\n  </correlation-rules>\n" +
           alarm + expect,
       "5: rule 7: action 1: attribute 'object': object 2 is not declared"},
  };
  for (const auto& c : cases) {
    const std::string file = write("bad.test.yaml", c.text);
    EXPECT_EQ(run({file}), 2) << c.text << output_;
    // The message has to follow the file name and its colon directly, so a right message at a
    // wrong line fails. It may go on after the expected part, which lets the table give just the
    // start of longer messages.
    EXPECT_NE(output_.find(file + ":" + c.message), std::string::npos)
        << "expected: " << file << ":" << c.message << "\n"
        << c.text << "--- got:\n"
        << output_;
  }
  // The last cases get as far as the replay before they are refused, so this also covers the
  // scratch files of a run that ends in an error.
  EXPECT_FALSE(scratchLeft());
}

// Anchors and aliases let a small file name one list many times over: what
// the file expands to is bounded, every alias counted each time it is used,
// and a file beyond a bound is refused at once, naming the line and the bound.
TEST_F(RuleTests, AFileThatExpandsBeyondItsBoundsIsRefused) {
  const std::string head = "rule_file: {rules}\nalarms:\n  - \"csn=1 alarm=1/100 ne=NE=1\"\n";
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // Lists 1 to count without blanks: numbers(3) gives "1,2,3".
  auto numbers = [](int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    return list;
  };
  // One inline alarm as a double-quoted YAML string, so the commas and equal signs in it stay part
  // of the text. An empty append leaves that key out.
  auto terse = [](int csn, const std::string& append) {
    return "\"csn=" + std::to_string(csn) + " alarm=1/100 ne=NE=1" +
           (append.empty() ? "" : " append=" + append) + "\"";
  };
  // A flow list of 200 alarms with different CSNs, as two alarms with one CSN would be refused for
  // that reason instead of for their number.
  std::string alarms;
  for (int csn = 1; csn <= 200; ++csn) alarms += (csn > 1 ? ", " : "") + terse(csn, "");
  // An anchored case plus its aliases goes just past one bound each time. 1 + 1000 cases pass
  // 1000; 601 cases of 201 expected alarms make 120801, past 100000; 601 cases of 200 inline
  // alarms make 120200, past 100000; 201 cases with 100000 bytes of append make over 20 million
  // bytes, past 16777216. When changing a number, keep the case under the other bounds, or another
  // message comes first.
  const struct {
    std::string text;
    std::string message;  // after "FILE:"
  } cases[] = {
      // Cases x expectations x CSNs: 200 x 200 x 200 values from a 5 KB file.
      {head + "tests:\n  - &c\n    expect:\n      - &x {csn: 1, masked_under: [" + numbers(200) + "]}\n" +
           repeat("      - *x\n", 199) + repeat("  - *c\n", 199),
       "7: the file expands to more than 1000000 values (an alias counts each time it is used)"},
      {head + "tests:\n  - &c\n    expect: [{csn: 1, not_masked: true}]\n" + repeat("  - *c\n", 1000),
       "5: key 'tests': more than 1000 cases, the most a test file may hold"},
      {head + "tests:\n  - &c\n    expect: [" + repeat("{csn: 1, not_masked: true}, ", 200) +
           "{csn: 1, level: 4}]\n" + repeat("  - *c\n", 600),
       "6: key 'expect': more than 100000 expected alarms, the most a test file may hold"},
      {"rule_file: {rules}\ntests:\n  - &c\n    alarms: [" + alarms +
           "]\n    expect: [{csn: 1, level: 4}]\n" + repeat("  - *c\n", 600),
       "4: key 'alarms': more than 100000 inline alarms, the most a test file may hold"},
      {"rule_file: {rules}\ntests:\n  - &c\n    alarms: [" + terse(1, "'" + std::string(100000, 'x') + "'") +
           "]\n    expect: [{csn: 1, level: 4}]\n" + repeat("  - *c\n", 200),
       "4: the file expands to more than 16777216 bytes (16 MiB) of values"},
      // A file holds at most 1 MiB before any of it is read.
      {head + "tests:\n  - expect: [{csn: 1, level: 4}]\n#" + std::string(1 << 20, 'x') + "\n",
       " larger than 1048576 bytes (1 MiB), the most a file read whole may hold"},
  };
  for (const auto& c : cases) {
    const std::string file = write("bomb.test.yaml", c.text);
    EXPECT_EQ(run({file}), 2) << output_;
    EXPECT_NE(output_.find(file + ":" + c.message), std::string::npos)
        << "expected: " << file << ":" << c.message << "\n--- got:\n"
        << output_;
    // Passing a bound is an error in the file, so it ends in the verdict of an unusable file and
    // not in a count of failed cases.
    EXPECT_NE(output_.find(file + ": ERROR, not a test file"), std::string::npos) << output_;
  }
  EXPECT_FALSE(scratchLeft());
}

// A CSN in a test file reads as the alarm file's `csn` reads: 2e0 is CSN 2
// there, and so here; -1 is a CSN; hexadecimal is not.
TEST_F(RuleTests, CsnsAreReadAsTheAlarmFileReadsThem) {
  write("alarms.jsonl",
        "{\"csn\":2e0,\"group\":1,\"alarm\":100,\"ne_fdn\":\"NE=1\",\"at\":1767225600}\n"
        "{\"csn\":-1,\"group\":1,\"alarm\":200,\"ne_fdn\":\"NE=1\",\"at\":1767225601}\n");
  // The same CSN is spelled 2e0 and 2.0 on purpose, and must match the alarm in both spellings.
  // masked_under is also given as a bare number, which reads as a list of one.
  const std::string expect =
      "tests:\n  - expect:\n      - {csn: 2e0, not_masked: true}\n"
      "      - {csn: -1, masked_under: 2.0, corr_group: [2e0]}\n";
  // Both paths are relative, so rules.xml and alarms.jsonl are found in work_ beside this file.
  // rules.xml is written next, before the first run needs it.
  const std::string fromFile =
      write("file.test.yaml", "rule_file: rules.xml\nalarm_file: alarms.jsonl\n" + expect);
  // Alarm 200 is masked under alarm 100 when both have the same NE FDN. With the alarms above, CSN
  // -1 is masked under CSN 2, and CSN 2 stays unmasked.
  std::ofstream(work_ / "rules.xml")
      << "<correlation-rules>\n"
         "  <rule id=\"1001\" name=\"mask\" period=\"60\">\n"
         "    <object id=\"1\" group=\"1\" alarm=\"100\"/>\n"
         "    <object id=\"2\" group=\"1\" alarm=\"200\"/>\n"
         "    <condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>\n"
         "    <action type=\"mask\" object=\"2\"/>\n"
         "  </rule>\n"
         "</correlation-rules>\n";
  EXPECT_EQ(run({fromFile}), 0) << output_;
  EXPECT_EQ(output_, fromFile + ": PASS, 1 case\n");
  // The same two alarms written inline, one in each form, must meet the same expectations as those
  // from the alarm file.
  const std::string inlineAlarms =
      write("inline.test.yaml",
            "rule_file: rules.xml\nalarms:\n  - \"csn=2e0 alarm=1/100 ne=NE=1\"\n"
            "  - {csn: -1, alarm: 1/200, ne: NE=1, at: +1}\n" +
                expect);
  EXPECT_EQ(run({inlineAlarms}), 0) << output_;
  const struct {
    std::string text;
    std::string message;
  } bad[] = {
      {"tests:\n  - expect:\n      - {csn: 0x10, level: 4}\n",
       "5: key 'csn': '0x10' is not a decimal whole number"},
      {"tests:\n  - expect:\n      - {csn: 2, masked_under: [2.5]}\n",
       "5: key 'masked_under': 2.5 is not a whole number"},
      {"tests:\n  - expect:\n      - {csn: 2, corr_group: 2147483648}\n",
       "5: key 'corr_group': 2147483648 is out of range (-2147483648..2147483647)"},
  };
  for (const auto& c : bad) {
    const std::string file =
        write("bad.test.yaml", "rule_file: rules.xml\nalarm_file: alarms.jsonl\n" + c.text);
    EXPECT_EQ(run({file}), 2) << output_;
    EXPECT_NE(output_.find(file + ":" + c.message), std::string::npos) << c.message << "\n" << output_;
  }
  // An alarm file the replay would refuse is named at its own line.
  write("alarms.jsonl",
        "{\"csn\":1,\"group\":1,\"alarm\":100,\"at\":1767225600}\n"
        "{\"csn\":1,\"group\":1,\"alarm\":100,\"at\":1767225601}\n");
  // The test file is unchanged, but its alarm file now gives CSN 1 twice. This comes last because
  // the runs above need the earlier contents of alarms.jsonl.
  EXPECT_EQ(run({fromFile}), 2) << output_;
  EXPECT_NE(output_.find(fromFile + ":2: key 'alarm_file': " + (work_ / "alarms.jsonl").string() +
                         ":2: field 'csn': 1 is already the CSN of line 1"),
            std::string::npos)
      << output_;
}

// A stand-in fmcorr that replays with the real one and answers `explain` itself.
TEST_F(RuleTests, ExplainHookAppendsWhatExplainSaysWhenItSucceeds) {
  const fs::path fake = work_ / "fmcorr";
  // For explain, the script prints its arguments on one line and exits with the status the test
  // sets in the environment. Any other command is handed on by exec with its arguments unchanged,
  // so the replay's own output and status reach the caller.
  std::ofstream(fake) << "#!/bin/sh\n"
                         "if [ \"$1\" = explain ]; then echo \"why: $*\"; exit \"$FAKE_EXPLAIN_STATUS\"; fi\n"
                         "exec '"
                      << FMC_FMCORR << "' \"$@\"\n";
  // The stream creates the file without execute permission, and the script could not be started
  // without it.
  fs::permissions(fake, fs::perms::owner_all);
  const std::string file = write("explain.test.yaml",
                                 "rule_file: {rules}\n"
                                 "alarms:\n"
                                 "  - \"csn=1 alarm=1/120 fdn=NE=1,Board=1 at=+0\"\n"
                                 "  - \"csn=2 alarm=1/200 fdn=NE=1,Board=1,Port=1 at=+1\"\n"
                                 "tests:\n"
                                 "  - expect:\n"
                                 "      - {csn: 2, not_masked: true, level: 1}\n");
  ::setenv("FAKE_EXPLAIN_STATUS", "0", 1);
  EXPECT_EQ(run({file}, fake.string()), 1);
  // The explanation follows the failed line, indented below its heading. For inline alarms, the
  // command shown names the test file with "(inline alarms)" after --alarms, which a reader can
  // look up after the scratch files are gone.
  const std::string explained =
      "  " + file + ":7: csn 2 level: expected 1, got 4\n  explain csn 2:\n    why: explain --rules " +
      kExampleRules + " --alarms " + file + " (inline alarms) --csn 2 --config " + kConfig + "\n" + file +
      ": FAIL";
  EXPECT_NE(output_.find(explained), std::string::npos) << output_;
  // The first and the last "why:" are the same one only if there is just one, so CSN 2 is
  // explained once although two things are expected of it.
  EXPECT_EQ(output_.find("why:"), output_.rfind("why:")) << "one explain per alarm\n" << output_;

  ::setenv("FAKE_EXPLAIN_STATUS", "2", 1);
  // A failing explain must not change the verdict: the status is still 1, and neither its text nor
  // its heading is printed.
  EXPECT_EQ(run({file}, fake.string()), 1);
  EXPECT_EQ(output_.find("why:"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("explain csn"), std::string::npos) << output_;
  ::unsetenv("FAKE_EXPLAIN_STATUS");
  EXPECT_FALSE(scratchLeft());
}

// The lines are compared as text, so the order of the keys counts. It is fixed by the output and
// not by the input: the third alarm starts with kind, yet its line starts with csn.
TEST(InlineAlarm, BecomesTheAlarmLineItMeans) {
  const struct {
    std::string terse;
    // Arrival of the alarm before, in milliseconds: 1767225600000 becomes "at":1767225600 when the
    // alarm gives no time. A "+N" does not count from it, as +1.25 with 0 here still gives
    // 1767225601.25. The occurrence derived from that arrival drops the fraction and is
    // 1767225601.
    std::int64_t previousAt;
    std::string line;
  } cases[] = {
      // The NE FDN fills the FDN in, and the time arrives with the alarm before.
      {"csn=1 alarm=1/100 ne=NE=1", 1767225600000,
       R"({"csn":1,"group":1,"alarm":100,"ne_fdn":"NE=1","fdn":"NE=1","occur_utc":1767225600,"at":1767225600})"},
      // The FDN's first part is the NE; "+N" counts from the start; fractions keep.
      {"csn=2 alarm=1/200 fdn=NE=3,Board=2,Port=1 at=+1.25", 0,
       R"({"csn":2,"group":1,"alarm":200,"ne_fdn":"NE=3","fdn":"NE=3,Board=2,Port=1","occur_utc":1767225601,"at":1767225601.25})"},
      // Quoted values hold blanks; kinds by name; occurrence gives the arrival.
      {"kind=clear csn=3 alarm=200 group=2 append='cause=port down' location=\"slot=2, port=2\" occur_utc=+7",
       0,
       R"({"csn":3,"group":2,"alarm":200,"kind":2,"location":"slot=2, port=2","append":"cause=port down","occur_utc":1767225607,"at":1767225607})"},
      {"csn=4 alarm=1/100 occur_utc=1767225000 at=1767225005 level=2 cleared=1 clear_utc=+9", 0,
       R"({"csn":4,"group":1,"alarm":100,"level":2,"occur_utc":1767225000,"cleared":1,"clear_utc":1767225609,"at":1767225005})"},
  };
  for (const auto& c : cases) {
    std::vector<fmcorr::AlarmField> fields;
    std::string error;
    // A refusal ends the whole test here, because the fields and the line would not be worth
    // comparing after it.
    ASSERT_TRUE(fmcorr::splitTerseAlarm(c.terse, fields, error)) << c.terse << ": " << error;
    fmcorr::InlineAlarm alarm;
    ASSERT_TRUE(fmcorr::makeAlarmLine(fields, c.previousAt, alarm, error)) << c.terse << ": " << error;
    EXPECT_EQ(alarm.line, c.line) << c.terse;
  }
}

// A key can be given twice under two names or in part: ne is ne_fdn, and alarm=1/100 already gives
// the group. The times differ in what they take: at allows a fraction, though not the four
// decimals of 1.2345, while occur_utc refuses +1.5.
TEST(InlineAlarm, BadFieldsAreNamed) {
  const struct {
    std::string terse;
    std::string error;
  } cases[] = {
      {"csn=1 alarm=1/100 ne=NE=1 ne_fdn=NE=2", "alarm key 'ne_fdn': 'ne_fdn' is given twice"},
      {"csn=1 alarm=1/100 group=1", "alarm key 'group': 'group' is given twice"},
      {"csn=1 alarm=1/x", "alarm key 'alarm': '1/x' is not an alarm ID or GROUP/ALARM"},
      {"csn=1 alarm=1/100 kind=raised", "alarm key 'kind': 'raised' is not a record kind"},
      {"csn=99999999999 alarm=1/100",
       "alarm key 'csn': 99999999999 is out of range (-2147483648..2147483647)"},
      {"csn=1 alarm=1/100 occur_utc=+1.5", "alarm key 'occur_utc': '+1.5' is not a time"},
      {"csn=1 alarm=1/100 at=-3", "alarm key 'at': '-3' is not a time"},
      {"csn=1 alarm=1/100 at=1.2345", "alarm key 'at': '1.2345' is not a time"},
  };
  for (const auto& c : cases) {
    std::vector<fmcorr::AlarmField> fields;
    std::string error;
    fmcorr::InlineAlarm alarm;
    // Either step may be the one that refuses. The second is skipped when the first fails, so
    // error still holds the message of the step that did.
    const bool made =
        fmcorr::splitTerseAlarm(c.terse, fields, error) && fmcorr::makeAlarmLine(fields, 0, alarm, error);
    EXPECT_FALSE(made) << c.terse;
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix, and the message may say more after it.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.terse << ": " << error;
  }
}

}  // namespace
