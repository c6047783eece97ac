// Loading the XML rules through the rule engine manager.
#include "live/RuleLoading.h"

#include <algorithm>
#include <list>

#include "fm/rule_engine_mgr.h"
#include "host/ResultCode.h"
#include "host/RuleFile.h"

using namespace Korvufm;

namespace fmlive {

// Reads a rule file, places its enabled rules in the engines and reports the problems, the
// disabled rules and the longest period.
LoadedRules loadRules(const std::string& path) {
  LoadedRules loaded;
  RuleFileResult file = loadRuleFile(path);
  for (const RuleFileProblem& problem : file.problems) loaded.problems.push_back(problem.toString());
  std::list<CorrelateRule_t> rules;
  // The rules that could be read are placed even when the file has problems; loaded.ok tells the
  // caller.
  for (const CorrelateRule_t& rule : file.rules) {
    if (rule.state != DISABLE)
      rules.push_back(rule);
    else
      loaded.disabled.push_back(rule.ruleId.getRuleID());
  }
  CRuleEngineMgr* manager = CRuleEngineMgr::Instance();
  manager->sortRules(rules);  // related rules one after another, so that they land together
  loaded.ok = file.ok();
  // A rule that is refused does not stop the ones after it; it is reported with its line in the
  // file and turns ok to false.
  for (const CorrelateRule_t& rule : rules) {
    const int result = manager->addRule(rule);
    if (result != ResultCode::kSuccess) {
      loaded.problems.push_back(path + ":" + std::to_string(file.lineOf(rule.ruleId.getRuleID())) +
                                ": rule " + std::to_string(rule.ruleId.getRuleID()) +
                                ": not placed in an engine (result " + std::to_string(result) + ")");
      loaded.ok = false;
    }
    // A period shared by several rules counts once, being a maximum: 60, 300 and 120 give 300.
    loaded.longestPeriodSeconds = std::max(loaded.longestPeriodSeconds, rule.period);
  }
  return loaded;
}

}  // namespace fmlive
