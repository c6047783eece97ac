// Reading, translating and checking rule files.
#include "RuleCommands.h"

#include <fstream>
#include <iostream>
#include <map>

#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "host/HostEnv.h"
#include "host/RuleFile.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace fmcorr {

using namespace Korvufm;

// Scans the text instead of parsing it, so it also finds the place of a rule that failed to
// translate. The quotes are part of the pattern, so 100 does not match id="1001".
int ruleLine(const std::string& path, long ruleId) {
  std::ifstream in(path);
  const std::string id = "id=\"" + std::to_string(ruleId) + "\"";
  int number = 0;
  bool inRule = false;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // inRule stays set over following lines until a '>' appears, so a tag split over several lines
    // is still searched; the line returned is then the one holding the id.
    if (line.find("<rule") != std::string::npos && line.find("<rules") == std::string::npos) inRule = true;
    if (inRule && line.find(id) != std::string::npos) return number;
    if (line.find('>') != std::string::npos) inRule = false;
  }
  return 0;
}

bool startEngines(const std::string& configDir, long count, std::string& error) {
  setLocalStaticCfgPath(configDir);
  CKorvuSettingOP::instance()->setCorEngineNum(count);
  for (long id = 0; id < count; ++id) {
    // The cast gives null for a missing engine and for one of another type, so callers may use the
    // cast unchecked once this function has returned true.
    auto* engine = dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id));
    if (!engine || !engine->ruleEngine()) {
      error = "engine " + std::to_string(id) + " did not start (configuration directory " + configDir +
              "; run with --trace FILE to see why)";
      return false;
    }
  }
  return true;
}

std::list<CorrelateRule_t> readAndTranslate(const std::string& path, std::vector<RuleProblem>& problems) {
  RuleFileResult file = loadRuleFile(path);
  for (const RuleFileProblem& problem : file.problems) problems.push_back({problem.toString()});
  std::list<CorrelateRule_t> translated;
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  for (CorrelateRule_t& rule : file.rules) {
    // Each rule is translated in a list of its own, so a failure can be tied to that rule and the
    // others still go through.
    std::list<CorrelateRule_t> one{rule};
    std::map<long, std::list<long>> result;
    engine->xmlRuleToVtRule(one, result);
    const long id = rule.ruleId.getRuleID();
    // Failure shows as an emptied list or an empty rule text; the keys of the result map are then
    // reported as codes, or "?" if there are none.
    if (one.empty() || one.front().ruleText.empty()) {
      std::string codes;
      for (const auto& failed : result) codes += (codes.empty() ? "" : ", ") + std::to_string(failed.first);
      problems.push_back({path + ":" + std::to_string(ruleLine(path, id)) + ": rule " + std::to_string(id) +
                          ": cannot be turned into rule text (code " + (codes.empty() ? "?" : codes) + ")"});
      continue;
    }
    translated.push_back(one.front());
  }
  return translated;
}

namespace {

// One engine, quiet, for reading rules without alarms.
bool startScratchEngine(const char* command, const std::string& configDir) {
  // Tracing is turned off before the engine starts, so that start-up messages do not mix with the
  // command's output.
  TraceClient::Instance()->setOutputNone();
  std::string error;
  if (startEngines(configDir, 1, error)) return true;
  std::cerr << "fmcorr " << command << ": " << error << "\n";
  return false;
}

}  // namespace

// Returns 0 if all rules load, 2 if there is any problem and 1 if the engine does not start.
// Translation and loading problems go into one list, so a single run shows both kinds.
int runCheck(const std::string& rules, const std::string& configDir) {
  if (!startScratchEngine("check", configDir)) return 1;
  std::vector<RuleProblem> problems;
  std::list<CorrelateRule_t> translated = readAndTranslate(rules, problems);
  auto* engine = dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(0));
  std::size_t loaded = 0;
  for (const CorrelateRule_t& rule : translated) {
    // Loading the text into the engine finds errors that translation lets through. A refused rule
    // does not stop the loop.
    if (engine->registerRule(rule.ruleText, VT_RULE_TYPE_NORMAL) == 0) {
      ++loaded;
      continue;
    }
    const long id = rule.ruleId.getRuleID();
    problems.push_back({rules + ":" + std::to_string(ruleLine(rules, id)) + ": rule " + std::to_string(id) +
                        ": the rule engine refuses its text: " + engine->ruleEngine()->lastError().toString()});
  }
  // The engine goes only after its last error text has been copied into the problems.
  CCorrelateEngine::Destroy();
  for (const RuleProblem& problem : problems) std::cout << problem.text << "\n";
  std::cout << rules << ": " << loaded << " rules load, " << problems.size() << " problems\n";
  return problems.empty() ? 0 : 2;
}

int runTranslate(const std::string& rules, const std::string& configDir, long onlyRule) {
  if (!startScratchEngine("translate", configDir)) return 1;
  std::vector<RuleProblem> problems;
  std::list<CorrelateRule_t> translated = readAndTranslate(rules, problems);
  // An onlyRule of 0 means all rules, so nothing has to be found.
  bool found = onlyRule == 0;
  for (const CorrelateRule_t& rule : translated) {
    if (onlyRule != 0 && rule.ruleId.getRuleID() != onlyRule) continue;
    found = true;
    std::cout << "// rule " << rule.ruleId.getRuleID() << " '" << rule.ruleName << "'\n" << rule.ruleText << "\n";
  }
  CCorrelateEngine::Destroy();
  // Problems go to standard error, so standard output holds nothing but rule text and can be
  // redirected to a file.
  for (const RuleProblem& problem : problems) std::cerr << problem.text << "\n";
  if (!found) {
    std::cerr << rules << ": no rule " << onlyRule << "\n";
    return 2;
  }
  return problems.empty() ? 0 : 2;
}

}  // namespace fmcorr
