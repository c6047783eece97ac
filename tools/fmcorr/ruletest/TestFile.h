// A rule test file (YAML): the rules, the input alarms and the cases, each
// with what it expects of alarms by CSN; every key keeps its line for the
// report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fmcorr {

enum class ExpectKey { MaskedUnder, NotMasked, Discarded, Level, CorrGroup, HandedBackAt, Rules, ClearAdded };

// One expected outcome of one alarm.
struct Expectation {
  ExpectKey key = ExpectKey::Level;
  std::string name;  // the key as written
  int line = 0;
  std::vector<long> csns;   // masked_under, corr_group, rules: sorted, each once
  bool flag = false;        // not_masked, discarded, clear_added
  long number = 0;          // level
  std::int64_t millis = 0;  // handed_back_at
  bool relative = false;    // handed_back_at "+N": after the first alarm's arrival
};

struct AlarmExpectations {
  long csn = 0;
  int line = 0;
  std::vector<Expectation> keys;
};

// The alarms one replay reads: an alarm file, or inline alarms written to one.
struct TestInput {
  int line = 0;
  std::string file;                // the alarm file; empty for inline alarms
  std::vector<std::string> lines;  // inline alarms as alarm lines
  std::vector<int> lineOf;         // the test-file line of each of them
  std::set<long> csns;
  std::int64_t firstAtMillis = 0;  // arrival of the first alarm
};

struct TestCase {
  std::string name;
  int line = 0;
  std::size_t input = 0;  // into RuleTestFile::inputs
  std::vector<AlarmExpectations> alarms;
};

struct RuleTestFile {
  std::string path;
  std::string rulesFile;  // the rule file; empty when the rules are inline
  std::string rulesText;
  int rulesFirstLine = 0;  // the test-file line of the inline rules' first line
  std::vector<TestInput> inputs;
  std::vector<TestCase> cases;
};

// False with "FILE:LINE: key 'K': why" in `error` when the file is not a test
// file. Paths in it are taken relative to the test file and only read.
bool readTestFile(const std::string& path, RuleTestFile& test, std::string& error);

}  // namespace fmcorr
