// Reading, translating and checking rule files.
#include "rules/RuleCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "common/CommandFiles.h"
#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "host/HostEnv.h"
#include "host/RuleFile.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "rules/PartitionCheck.h"
#include "rules/RuleLint.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// One line of output about a rule file, at its place in the file.
struct Note {
  // Sort key for merging notes of different origin; the text carries its own place for the reader.
  int line = 0;
  std::string text;
};

// A rule file as the commands need it.
struct ReadRules {
  RuleFileResult file;                    // every rule read cleanly, disabled ones included
  std::list<CorrelateRule_t> translated;  // the enabled ones, with their rule text
  // Kept apart from the skipped notes because problems decide the exit status and a disabled rule
  // does not.
  std::vector<Note> problems;
  std::vector<Note> skipped;
};

std::string ruleAt(const std::string& path, int line, long id) {
  return path + ":" + std::to_string(line) + ": rule " + std::to_string(id);
}

// Engine 0 must have been started, as it does the translating. A rule that fails leaves a problem
// and the loop goes on, so one pass finds the problems of the whole file.
ReadRules readRules(const std::string& path) {
  ReadRules read;
  read.file = loadRuleFile(path);
  for (const RuleFileProblem& problem : read.file.problems)
    read.problems.push_back({problem.line, problem.toString()});
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  for (const CorrelateRule_t& rule : read.file.rules) {
    const long id = rule.ruleId.getRuleID();
    const int line = read.file.lineOf(id);
    // The state is the rule store's switch: the server leaves such a rule out.
    if (rule.state == DISABLE) {
      read.skipped.push_back({line, ruleAt(path, line, id) + " is disabled, skipped"});
      continue;
    }
    // Rules are translated one at a time so that a failure and its codes belong to a known rule.
    // The call works on the list in place: the rule text is read back from it.
    std::list<CorrelateRule_t> one{rule};
    std::map<long, std::list<long>> result;
    engine->xmlRuleToVtRule(one, result);
    // Failure shows as an emptied list or an empty text; the keys of result are the codes
    // reported, with ? when there are none.
    if (one.empty() || one.front().ruleText.empty()) {
      std::string codes;
      for (const auto& failed : result) codes += (codes.empty() ? "" : ", ") + std::to_string(failed.first);
      read.problems.push_back({line, ruleAt(path, line, id) + ": cannot be turned into rule text (code " +
                                         (codes.empty() ? "?" : codes) + ")"});
      continue;
    }
    read.translated.push_back(one.front());
  }
  return read;
}

// One engine, quiet, for reading rules without alarms.
bool startScratchEngine(const char* command, const std::string& configDir) {
  TraceClient::Instance()->setOutputNone();
  std::string error;
  if (startEngines(configDir, 1, error)) return true;
  std::cerr << "fmcorr " << command << ": " << vt::printableText(error) << "\n";
  return false;
}

// Standard output redirected onto a rule file would be read as rules, and grow.
bool rulesNotPrintedOver(const char* command, const std::vector<std::string>& files) {
  // Every entry gets the same description, and the check compares the files named.
  std::vector<CommandFile> named;
  for (const std::string& file : files) named.push_back({"", file, "the rule file", false});
  std::string error;
  if (checkDistinctFiles(named, error)) return true;
  std::cerr << "fmcorr " << command << ": " << error << "\n";
  return false;
}

}  // namespace

int ruleLine(const std::string& path, long ruleId) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return 0;
  std::ifstream in(path);
  // The quotes are part of the search text, so that looking for 100 does not stop at 1001.
  const std::string id = "id=\"" + std::to_string(ruleId) + "\"";
  int number = 0;
  bool inRule = false;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // The enclosing <rules element begins with the same letters and must not count as a rule.
    if (line.find("<rule") != std::string::npos && line.find("<rules") == std::string::npos) inRule = true;
    // Tested before the closing bracket ends the tag, as a tag often opens and closes on one line.
    if (inRule && line.find(id) != std::string::npos) return number;
    if (line.find('>') != std::string::npos) inRule = false;
  }
  return 0;
}

bool startEngines(const std::string& configDir, long count, std::string& error) {
  // The directory and the engine count are set before the first engine is asked for, since
  // starting one depends on the configuration.
  setLocalStaticCfgPath(configDir);
  CKorvuSettingOP::instance()->setCorEngineNum(count);
  for (long id = 0; id < count; ++id) {
    auto* engine = dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id));
    // The cast gives null for an engine of another class, and a missing rule engine means that the
    // start failed. The first failure ends the loop; engines started before it are left as they
    // are.
    if (!engine || !engine->ruleEngine()) {
      error = "engine " + std::to_string(id) + " did not start (configuration directory " + configDir +
              "; run with --trace FILE to see why)";
      return false;
    }
  }
  return true;
}

std::list<CorrelateRule_t> readAndTranslate(const std::string& path, std::vector<RuleProblem>& problems,
                                            std::vector<long>* disabled) {
  ReadRules read = readRules(path);
  for (const Note& problem : read.problems) problems.push_back({problem.text});
  if (disabled) {
    for (const CorrelateRule_t& rule : read.file.rules) {
      if (rule.state == DISABLE) disabled->push_back(rule.ruleId.getRuleID());
    }
  }
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // list would be copied.
  return std::move(read.translated);
}

// Works in two stages: file by file, rules are read, translated and registered with the engine;
// then all files together are linted and, if asked, tested for the partition. Output is held back
// in notes until both kinds of findings can be sorted by line.
int runCheck(const std::vector<std::string>& files, const std::string& configDir, bool strict,
             bool partitionByNe) {
  if (files.empty()) {
    std::cerr << "fmcorr check: no rule file\n";
    return 2;
  }
  if (!rulesNotPrintedOver("check", files)) return 2;
  if (!startScratchEngine("check", configDir)) return 1;
  auto* engine = dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(0));
  std::vector<std::vector<Note>> notes(files.size());
  std::vector<std::vector<PlacedRule>> placed(files.size());
  std::vector<PlacedRule> all;
  std::size_t loaded = 0, problems = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    ReadRules read = readRules(path);
    notes[i] = read.problems;
    for (const CorrelateRule_t& rule : read.translated) {
      // Registering makes the engine accept or refuse the rule text, which translation alone does
      // not show; 0 means accepted.
      if (engine->registerRule(rule.ruleText, VT_RULE_TYPE_NORMAL) == 0) {
        ++loaded;
        continue;
      }
      const long id = rule.ruleId.getRuleID();
      const int line = read.file.lineOf(id);
      notes[i].push_back({line, ruleAt(path, line, id) + ": the rule engine refuses its text: " +
                                    engine->ruleEngine()->lastError().toString()});
    }
    // Counted before the skipped notes are appended, so disabled rules are printed but are no
    // problems: with 2 problems and 1 disabled rule the count is 2 and 3 lines are printed.
    problems += notes[i].size();
    // Rule names come from IDs, and another file may use the same ones.
    engine->unregisterAllRule();
    notes[i].insert(notes[i].end(), read.skipped.begin(), read.skipped.end());
    // Takes every rule read, including disabled ones and those that failed to translate or
    // register, so the lint, the descriptions and the partition test cover more than the loaded
    // rules.
    for (const CorrelateRule_t& rule : read.file.rules) {
      placed[i].push_back({path, read.file.lineOf(rule.ruleId.getRuleID()), rule});
      all.push_back(placed[i].back());
    }
  }
  // The engine pointer must not be used from here on.
  CCorrelateEngine::Destroy();

  // Linted in one call over all files, as some warnings, such as a rule ID used twice, arise only
  // between files.
  const std::vector<RuleWarning> warnings = lintRules(all);
  for (const RuleWarning& warning : warnings) {
    // A warning carries the path its rule was placed with, which was taken from files, so the
    // search finds it.
    const auto file = std::find(files.begin(), files.end(), warning.file);
    notes[file - files.begin()].push_back({warning.line, warning.toString()});
  }
  for (std::vector<Note>& fileNotes : notes) {
    // Stability matters for notes on the same line: problems stay ahead of skipped notes, and
    // those ahead of warnings.
    std::stable_sort(fileNotes.begin(), fileNotes.end(),
                     [](const Note& a, const Note& b) { return a.line < b.line; });
    for (const Note& note : fileNotes) std::cout << vt::printableText(note.text) << "\n";
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    std::cout << vt::printableText(files[i]) << ": " << describeRules(placed[i]) << "\n";
  if (files.size() > 1) std::cout << "all " << files.size() << " files: " << describeRules(all) << "\n";
  std::cout << counted(loaded, "rule") << (loaded == 1 ? " loads, " : " load, ")
            << counted(problems, "problem") << ", " << counted(warnings.size(), "warning") << "\n";
  // The short circuit keeps the report from being printed unless it was asked for. It is printed
  // even when there are problems, which then still decide the exit status.
  const bool oneNeEach = !partitionByNe || reportPartitionByNe(all, std::cout);
  if (problems > 0) return 2;
  if (!oneNeEach) return 1;
  return strict && !warnings.empty() ? 1 : 0;
}

int runTranslate(const std::string& rules, const std::string& configDir, long onlyRule) {
  if (!rulesNotPrintedOver("translate", {rules})) return 2;
  if (!startScratchEngine("translate", configDir)) return 1;
  const ReadRules read = readRules(rules);
  // An onlyRule of 0 stands for all rules, so nothing can be missing then, even in a file without
  // rules.
  bool found = onlyRule == 0;
  for (const CorrelateRule_t& rule : read.translated) {
    if (onlyRule != 0 && rule.ruleId.getRuleID() != onlyRule) continue;
    found = true;
    std::cout << "// rule " << rule.ruleId.getRuleID() << " '" << vt::printableText(rule.ruleName) << "'\n"
              << rule.ruleText << "\n";
  }
  CCorrelateEngine::Destroy();
  // Problems and skipped rules go to standard error, so that standard output holds rule text alone
  // and can be redirected to a file.
  for (const Note& problem : read.problems) std::cerr << vt::printableText(problem.text) << "\n";
  for (const Note& note : read.skipped) std::cerr << vt::printableText(note.text) << "\n";
  if (!found) {
    // A disabled rule asked for is named by its skipped line already.
    const bool disabled = read.file.lineOf(onlyRule) != 0;
    if (!disabled) std::cerr << vt::printableText(rules) << ": no rule " << onlyRule << "\n";
    return 2;
  }
  // Problems of the whole file count, so the status can be 2 although the one rule asked for was
  // printed.
  return read.problems.empty() ? 0 : 2;
}

}  // namespace fmcorr
