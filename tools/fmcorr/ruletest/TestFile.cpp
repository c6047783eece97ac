// Reading rule test files with yaml-cpp. Every key is known and given once,
// every value checked here, so that a test that runs is one that means what
// it says; a bad file names its line and key before anything is replayed.
#include "ruletest/TestFile.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>

#include "common/AlarmFile.h"
#include "host/FileText.h"
#include "ruletest/TestAlarm.h"

namespace fmcorr {

namespace {

namespace fs = std::filesystem;

// Thrown from anywhere in the reading and caught only in readTestFile, which puts the path and
// line in front of the text. The first problem therefore ends the reading.
struct BadTestFile {
  int line;
  std::string text;
};

// yaml-cpp counts lines from 0, reports count from 1. A node without a position has line -1 and
// gives 0 here, which readTestFile raises to 1. An alias gives the line of the node it names, not
// of its use.
int lineOf(const YAML::Node& node) { return node.Mark().line + 1; }

// The most a test file may hold, and expand to. yaml-cpp loads an alias as
// the node it names, shared, so a file of a few KB may name one list a
// million times over; the reader counts what it walks, each alias each time
// it is used, and refuses the file at the first count beyond its bound, long
// before the expansion costs more than these.
constexpr std::size_t kMostTestFileBytes = std::size_t{1} << 20;
constexpr long kMostCases = 1000;  // each input of a case is a replay of its own
constexpr long kMostInlineAlarms = 100000;
constexpr long kMostExpectedAlarms = 100000;
constexpr long kMostValues = 1000000;        // items of lists, keys and values of maps
constexpr long kMostValueBytes = 16L << 20;  // the text of the values and keys

// What the reader of one test file has walked so far, against the bounds
// above; it throws BadTestFile at the first one passed. The reader's alone.
class Expansion {
 public:
  // One more value walked, with its text.
  void walk(const YAML::Node& node) {
    // Counted before the comparison, so exactly kMostValues values pass and the next one throws. A
    // list or map counts as one value here; its contents count only when the reader walks them
    // itself.
    if (++values_ > kMostValues) {
      throw BadTestFile{lineOf(node), "the file expands to more than " + std::to_string(kMostValues) +
                                          " values (an alias counts each time it is used)"};
    }
    if (node.IsScalar()) {
      bytes_ += static_cast<long>(node.Scalar().size());
      if (bytes_ > kMostValueBytes) {
        throw BadTestFile{lineOf(node), "the file expands to more than " +
                                            Korvufm::byteSize(static_cast<std::size_t>(kMostValueBytes)) +
                                            " of values (an alias counts each time it is used)"};
      }
    }
  }
  // The three counters below share add(), so each such item also counts as a value. The counts run
  // over the whole file and are never reset between cases or inputs.
  void addCase(const YAML::Node& node) { add(cases_, kMostCases, node, "tests", "cases"); }
  void addInlineAlarm(const YAML::Node& node) {
    add(alarms_, kMostInlineAlarms, node, "alarms", "inline alarms");
  }
  void addExpectedAlarm(const YAML::Node& node) {
    add(expected_, kMostExpectedAlarms, node, "expect", "expected alarms");
  }

 private:
  // Call this before reading the item, so that the bound stops the work the item would cause, such
  // as scanning an alarm file for one more case.
  void add(long& count, long most, const YAML::Node& node, const char* key, const char* what) {
    walk(node);
    if (++count > most) {
      throw BadTestFile{lineOf(node), std::string("key '") + key + "': more than " + std::to_string(most) +
                                          " " + what + ", the most a test file may hold"};
    }
  }

  long values_ = 0, bytes_ = 0, cases_ = 0, alarms_ = 0, expected_ = 0;
};

// A key of a map with its value.
struct Entry {
  std::string name;
  int line = 0;  // of the key
  YAML::Node value;
  std::size_t order = 0;  // in the map as written

  // Blames the key's own line, which exists even when the value is missing.
  [[noreturn]] void fail(const std::string& why) const {
    throw BadTestFile{line, "key '" + name + "': " + why};
  }
  // The line of the value where it has one (a missing value has the next key's).
  int valueLine() const { return value.IsNull() ? line : value.Mark().line + 1; }
};

std::string keyList(std::initializer_list<const char*> keys) {
  std::string list;
  for (const char* key : keys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

// The entries of a map, each key known and given once.
std::map<std::string, Entry> entriesOf(Expansion& expansion, const YAML::Node& map, int line,
                                       const std::string& what, std::initializer_list<const char*> known) {
  // A missing value fails here too, since a null node is not a map: an empty "-" under tests is
  // reported as a case that is not a map of keys.
  if (!map.IsMap()) throw BadTestFile{line, what + " is not a map of keys (" + keyList(known) + ")"};
  std::map<std::string, Entry> entries;
  // Both nodes are walked before either is checked, so the bounds hold for unknown and repeated
  // keys as well. Only the value node itself is counted; whoever reads a list or map inside it
  // must walk its items.
  for (auto it = map.begin(); it != map.end(); ++it) {
    expansion.walk(it->first);
    expansion.walk(it->second);
    const int keyLine = lineOf(it->first);
    if (!it->first.IsScalar()) throw BadTestFile{keyLine, what + ": a key is not a word"};
    const std::string name = it->first.Scalar();
    if (std::find_if(known.begin(), known.end(), [&](const char* key) { return name == key; }) ==
        known.end()) {
      throw BadTestFile{keyLine, "key '" + name + "': not a key of " + what + " (" + keyList(known) + ")"};
    }
    // emplace leaves an existing entry alone and returns false, which is how a repeated key shows.
    // The size is taken before the insertion, so the first key gets order 0 and the second 1; the
    // map itself sorts by name and would lose that order.
    if (!entries.emplace(name, Entry{name, keyLine, it->second, entries.size()}).second) {
      throw BadTestFile{keyLine, "key '" + name + "': given twice"};
    }
  }
  return entries;
}

// Refuses a missing value, a list or map, and also an empty quoted string. Callers can rely on
// getting text that is not empty.
std::string scalar(const Entry& entry) {
  if (!entry.value.IsScalar() || entry.value.Scalar().empty()) entry.fail("needs a value");
  return entry.value.Scalar();
}

// Takes plain decimal digits with an optional minus, both bounds included. Anything that is not a
// scalar is treated as empty text and fails the same way.
long wholeNumber(const Entry& entry, const YAML::Node& node, long low, long high) {
  const std::string text = node.IsScalar() ? node.Scalar() : "";
  std::size_t used = 0;
  long value = 0;
  // stol throws for text without a number and for one too large for long; both become used == 0.
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stol stops at the first character it can't use, so "12x" gives 12 with used 2 against a size
  // of 3 and is refused. It also skips leading blanks and takes a plus sign, hence the checks of
  // text[0]. Testing used == 0 first keeps empty text away from those.
  if (used == 0 || used != text.size() || value < low || value > high || text[0] == '+' ||
      std::isspace(static_cast<unsigned char>(text[0]))) {
    throw BadTestFile{node.IsNull() ? entry.line : lineOf(node),
                      "key '" + entry.name + "': '" + text + "' is not a whole number from " +
                          std::to_string(low) + " to " + std::to_string(high)};
  }
  return value;
}

// A CSN, read as the alarm file reads one.
long csnOf(const Entry& entry, const YAML::Node& node) {
  std::int32_t csn = 0;
  std::string problem;
  // A list or map is passed on as empty text, so parseCsn words the problem for it too.
  if (!parseCsn(node.IsScalar() ? node.Scalar() : "", csn, problem)) {
    throw BadTestFile{node.IsNull() ? entry.line : lineOf(node), "key '" + entry.name + "': " + problem};
  }
  return csn;
}

// One CSN (or rule ID, `rules`) or a list of them: sorted, each once.
std::vector<long> csnList(Expansion& expansion, const Entry& entry, bool ruleIds) {
  // Sorting and dropping repeats turns [7, 3, 7] into [3, 7]. checkCase compares whole lists with
  // ==, and readExpectation searches the corr_group list by bisection, so both depend on this
  // form.
  std::vector<long> csns;
  const auto one = [&](const YAML::Node& node) {
    return ruleIds ? wholeNumber(entry, node, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max())
                   : csnOf(entry, node);
  };
  // The items are walked here because entriesOf counted only the list itself. A single value was
  // already counted there and is not walked again.
  if (entry.value.IsSequence()) {
    for (const YAML::Node& item : entry.value) {
      expansion.walk(item);
      csns.push_back(one(item));
    }
  } else {
    csns.push_back(one(entry.value));
  }
  // Only an empty list gets here without a CSN. For rule IDs it is a valid expectation: "rules:
  // []" is met when the result lists no rules.
  if (csns.empty() && !ruleIds) entry.fail("needs at least one CSN");
  std::sort(csns.begin(), csns.end());
  csns.erase(std::unique(csns.begin(), csns.end()), csns.end());
  return csns;
}

bool yesOrNo(const Entry& entry) {
  bool value = false;
  // The decoding is yaml-cpp's, so yes/no and on/off are taken as well as true/false.
  if (!entry.value.IsScalar() || !YAML::convert<bool>::decode(entry.value, value)) {
    entry.fail("is not true or false");
  }
  return value;
}

// A path the test file names, relative to the test file, read and never written.
std::string namedFile(const std::string& testPath, const Entry& entry) {
  // With the test file t/a.yaml, the value r.txt becomes t/r.txt. An absolute value replaces the
  // directory altogether, as the path operator / does.
  const fs::path path = fs::path(testPath).parent_path() / scalar(entry);
  // The error_code forms don't throw, so a path that can't be examined is reported against its key
  // instead of escaping as an exception that readTestFile doesn't catch.
  std::error_code error;
  if (!fs::exists(path, error)) entry.fail(path.string() + ": no such file");
  if (!fs::is_regular_file(path, error)) entry.fail(path.string() + ": not a file");
  return path.string();
}

// Fills one RuleTestFile from one parsed document. It holds references to the test and to the
// source text, so both must outlive it; the source is needed to see how inline rules were written.
class Reader {
 public:
  Reader(RuleTestFile& test, const std::string& source) : test_(test), source_(source) {}

  void read(const YAML::Node& root) {
    auto top = entriesOf(expansion_, root, 1, "a test file",
                         {"rule_file", "rules", "alarm_file", "alarms", "tests"});
    readRules(top);
    // A shared input must be read before the cases: it then has index 0 in inputs, which is the
    // default of TestCase::input for a case that brings no alarms.
    const bool shared = top.count("alarm_file") || top.count("alarms");
    if (shared) readInput(top, 1);
    auto tests = top.find("tests");
    if (tests == top.end()) throw BadTestFile{1, "key 'tests': missing (the cases and what they expect)"};
    if (!tests->second.value.IsSequence() || tests->second.value.size() == 0) {
      tests->second.fail("needs a list of cases");
    }
    for (const YAML::Node& item : tests->second.value) {
      expansion_.addCase(item);
      readCase(item, shared);
    }
  }

 private:
  void readRules(const std::map<std::string, Entry>& top) {
    auto file = top.find("rule_file"), inline_ = top.find("rules");
    // The two sides are equal when both keys are given and when neither is, so this one test
    // refuses both.
    if ((file == top.end()) == (inline_ == top.end())) {
      throw BadTestFile{1, "key 'rule_file' or 'rules': give one (a rule file, or the rules inline)"};
    }
    if (file != top.end()) {
      test_.rulesFile = namedFile(test_.path, file->second);
      return;
    }
    const Entry& rules = inline_->second;
    // The lines of this text are numbered from rulesFirstLine, so that a position in the rules can
    // be turned into a line of the test file.
    test_.rulesText = scalar(rules);
    // A block ("rules: |") starts on the line below its indicator.
    const int pos = rules.value.Mark().pos;
    const bool block =
        pos >= 0 && pos < static_cast<int>(source_.size()) && (source_[pos] == '|' || source_[pos] == '>');
    test_.rulesFirstLine = lineOf(rules.value) + (block ? 1 : 0);
  }

  // The alarms of `entries` (alarm_file or alarms) as a new input.
  std::size_t readInput(const std::map<std::string, Entry>& entries, int line) {
    // Callers make sure that at least one of the two keys is there; without a file, inline_ is
    // dereferenced unchecked. The result is the index of the new input, which stays valid as more
    // inputs are added, unlike a reference.
    auto file = entries.find("alarm_file"), inline_ = entries.find("alarms");
    if (file != entries.end() && inline_ != entries.end()) {
      throw BadTestFile{inline_->second.line, "key 'alarms': alarm_file is given too (give one)"};
    }
    TestInput input;
    input.line = file != entries.end()      ? file->second.line
                 : inline_ != entries.end() ? inline_->second.line
                                            : line;
    if (file != entries.end()) {
      input.file = namedFile(test_.path, file->second);
      scanAlarmFile(file->second, input);
    } else {
      readInlineAlarms(inline_->second, input);
    }
    test_.inputs.push_back(std::move(input));
    return test_.inputs.size() - 1;
  }

  // The CSNs and the first arrival, read as the replay reads them: a file
  // the replay would refuse is named here, at its line.
  static void scanAlarmFile(const Entry& entry, TestInput& input) {
    AlarmFile alarms(input.file);
    std::string error;
    if (!alarms.read(error) || !alarms.check(error, 1)) entry.fail(error);
    RecordedAlarm alarm;
    // Only the first alarm sets the arrival time that relative expectations count from. A CSN that
    // occurs again in the file is simply kept once in the set.
    for (bool first = true; alarms.next(alarm); first = false) {
      if (first) input.firstAtMillis = alarm.atMillis;
      input.csns.insert(alarm.alarm->lCsn);
    }
    // The loop also ends when next() stops at a problem, so the end of the alarms is accepted only
    // after asking for one.
    if (!alarms.readProblem().empty()) entry.fail(alarms.readProblem());
  }

  void readInlineAlarms(const Entry& entry, TestInput& input) {
    if (!entry.value.IsSequence() || entry.value.size() == 0) entry.fail("needs a list of alarms");
    // The time handed to makeAlarmLine with each alarm: the test origin for the first, afterwards
    // the arrival of the alarm above.
    std::int64_t previous = kTestOriginSeconds * 1000;
    for (const YAML::Node& item : entry.value) {
      expansion_.addInlineAlarm(item);
      const int line = lineOf(item);
      std::vector<AlarmField> fields;
      std::string why;
      if (item.IsScalar()) {
        if (!splitTerseAlarm(item.Scalar(), fields, why)) throw BadTestFile{line, why};
      } else if (item.IsMap()) {
        // The keys are passed on in the order written and without a check of their names. Walking
        // them here counts them, as this map doesn't go through entriesOf.
        for (auto it = item.begin(); it != item.end(); ++it) {
          expansion_.walk(it->first);
          expansion_.walk(it->second);
          if (!it->second.IsScalar() || !it->first.IsScalar()) {
            throw BadTestFile{lineOf(it->first),
                              "alarm key '" + it->first.Scalar() + "': needs a single value"};
          }
          fields.push_back({it->first.Scalar(), it->second.Scalar()});
        }
      } else {
        throw BadTestFile{line, "key 'alarms': an alarm is \"csn=… alarm=G/A …\" or a map of alarm keys"};
      }
      InlineAlarm alarm;
      if (!makeAlarmLine(fields, previous, alarm, why)) throw BadTestFile{line, why};
      // Expectations name an alarm by its CSN alone, so two inline alarms with one CSN could not
      // be told apart.
      if (!input.csns.insert(alarm.csn).second) {
        throw BadTestFile{line, "alarm key 'csn': " + std::to_string(alarm.csn) + " is given to two alarms"};
      }
      // Equal times are allowed. The first alarm is exempt, as previous is then the origin and not
      // an alarm, so it may carry an earlier time.
      if (alarm.atMillis < previous && !input.lines.empty()) {
        throw BadTestFile{line, "alarm key 'at': arrives before the alarm above it"};
      }
      if (input.lines.empty()) input.firstAtMillis = alarm.atMillis;
      previous = alarm.atMillis;
      // Both lists grow together: lineOf[i] is the test-file line of lines[i].
      input.lines.push_back(alarm.line);
      input.lineOf.push_back(line);
    }
  }

  void readCase(const YAML::Node& item, bool shared) {
    TestCase testCase;
    testCase.line = lineOf(item);
    // Numbered by position among all cases, so an unnamed third case is "case 3" even when the
    // first two have names.
    testCase.name = "case " + std::to_string(test_.cases.size() + 1);
    auto keys =
        entriesOf(expansion_, item, testCase.line, "a case", {"name", "alarm_file", "alarms", "expect"});
    if (keys.count("name")) testCase.name = scalar(keys.at("name"));
    // Alarms in the case replace the shared ones for this case; they are not added to them. The
    // input must be complete before expect is read, because each expected CSN is looked up in it.
    if (keys.count("alarm_file") || keys.count("alarms")) {
      testCase.input = readInput(keys, testCase.line);
    } else if (!shared) {
      throw BadTestFile{testCase.line,
                        "key 'alarms': missing (give alarms or alarm_file in the case or at the top)"};
    }
    auto expect = keys.find("expect");
    if (expect == keys.end()) throw BadTestFile{testCase.line, "key 'expect': missing"};
    if (!expect->second.value.IsSequence() || expect->second.value.size() == 0) {
      expect->second.fail("needs a list of alarms, each with its csn and what it expects");
    }
    for (const YAML::Node& alarm : expect->second.value) {
      expansion_.addExpectedAlarm(alarm);
      testCase.alarms.push_back(readExpectations(alarm, test_.inputs[testCase.input]));
    }
    test_.cases.push_back(std::move(testCase));
  }

  AlarmExpectations readExpectations(const YAML::Node& item, const TestInput& input) {
    AlarmExpectations alarm;
    alarm.line = lineOf(item);
    auto keys = entriesOf(expansion_, item, alarm.line, "an expectation",
                          {"csn", "masked_under", "not_masked", "discarded", "level", "corr_group",
                           "handed_back_at", "rules", "clear_added"});
    auto csn = keys.find("csn");
    if (csn == keys.end()) throw BadTestFile{alarm.line, "key 'csn': missing (which alarm is expected)"};
    alarm.csn = csnOf(csn->second, csn->second.value);
    // A mistyped CSN is refused here, before a replay, instead of turning up later as an alarm
    // without a record.
    if (!input.csns.count(alarm.csn)) {
      csn->second.fail(std::to_string(alarm.csn) + " is not the CSN of an input alarm");
    }
    // In the order written, so the report follows the file.
    std::vector<const Entry*> ordered;
    for (const auto& [name, entry] : keys) {
      if (name != "csn") ordered.push_back(&entry);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Entry* a, const Entry* b) { return a->order < b->order; });
    // An entry with only a csn would check nothing and still pass.
    if (ordered.empty()) {
      throw BadTestFile{alarm.line, "csn " + std::to_string(alarm.csn) + ": nothing is expected"};
    }
    for (const Entry* entry : ordered) alarm.keys.push_back(readExpectation(*entry, alarm.csn));
    return alarm;
  }

  Expectation readExpectation(const Entry& entry, long csn) {
    Expectation expected;
    expected.name = entry.name;
    expected.line = entry.valueLine();
    const std::string& name = entry.name;
    if (name == "masked_under") {
      expected.key = ExpectKey::MaskedUnder;
      expected.csns = csnList(expansion_, entry, false);
    } else if (name == "corr_group") {
      // The alarm's own CSN may be left out of the list and is put in at its sorted place: for
      // alarm 5, [3, 9] becomes [3, 5, 9].
      expected.key = ExpectKey::CorrGroup;
      expected.csns = csnList(expansion_, entry, false);
      if (!std::binary_search(expected.csns.begin(), expected.csns.end(), csn)) {
        expected.csns.insert(std::lower_bound(expected.csns.begin(), expected.csns.end(), csn), csn);
      }
    } else if (name == "rules") {
      expected.key = ExpectKey::Rules;
      expected.csns = csnList(expansion_, entry, true);
    } else if (name == "not_masked" || name == "discarded" || name == "clear_added") {
      expected.key = name == "not_masked"  ? ExpectKey::NotMasked
                     : name == "discarded" ? ExpectKey::Discarded
                                           : ExpectKey::ClearAdded;
      expected.flag = yesOrNo(entry);
    } else if (name == "level") {
      expected.key = ExpectKey::Level;
      expected.number = wholeNumber(entry, entry.value, 0, 127);
    } else {
      // The last branch takes whatever name is left, which can only be handed_back_at because
      // entriesOf admits no others. A key added to that list needs its own branch above. A
      // relative time stays an offset here; checkCase adds the first arrival.
      expected.key = ExpectKey::HandedBackAt;
      if (!parseTestSeconds(scalar(entry), true, expected.millis, expected.relative)) {
        entry.fail("'" + entry.value.Scalar() +
                   "' is not +SECONDS after the first alarm or seconds since 1970");
      }
    }
    return expected;
  }

  RuleTestFile& test_;
  const std::string& source_;
  Expansion expansion_;
};

}  // namespace

bool readTestFile(const std::string& path, RuleTestFile& test, std::string& error) {
  // Clears what an earlier call left. After a failure the test may be partly filled, so use it
  // only when the result is true.
  test = RuleTestFile{};
  test.path = path;
  std::error_code code;
  if (!fs::is_regular_file(path, code)) {
    error = path + (fs::exists(path, code) ? ": not a file" : ": no such file");
    return false;
  }
  std::string source, why;
  if (!Korvufm::readWholeFile(path, source, &why, kMostTestFileBytes)) {
    error = path + ": " + why;
    return false;
  }
  try {
    const YAML::Node root = YAML::Load(source);
    // A file with nothing but comments also loads as a null node.
    if (root.IsNull()) throw BadTestFile{1, "the file is empty"};
    Reader(test, source).read(root);
  } catch (const BadTestFile& bad) {
    error = path + ":" + std::to_string(std::max(bad.line, 1)) + ": " + bad.text;
    return false;
  } catch (const YAML::Exception& bad) {
    error = path + ":" + std::to_string(std::max(bad.mark.line + 1, 1)) + ": not YAML: " + bad.msg;
    return false;
  }
  return true;
}

}  // namespace fmcorr
