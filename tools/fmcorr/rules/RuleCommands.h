// Rules for the engines: reading a rule file, translating its rules, and the
// `check` and `translate` commands.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "host/CorrelateRule.h"

namespace fmcorr {

// One problem of a rule file, as the user reads it.
struct RuleProblem {
  std::string text;  // "rules.xml:14: rule 1001: ..."
};

// Reads `path` and translates every enabled rule on engine 0 (which must be
// started). Rules that read and translate come back with their rule text;
// every problem is added to `problems`. Disabled rules are read and checked
// but neither translated nor returned, as the server does not load them:
// their IDs are added to `*disabled`, in file order.
std::list<Korvufm::CorrelateRule_t> readAndTranslate(const std::string& path,
                                                     std::vector<RuleProblem>& problems,
                                                     std::vector<long>* disabled = nullptr);

// The line of `<rule ... id="ID"` in the file, or 0 (also for a file that is
// not a regular one, which cannot be read a second time).
int ruleLine(const std::string& path, long ruleId);

// Starts engines 0..count-1 on the configuration directory, as the server does.
bool startEngines(const std::string& configDir, long count, std::string& error);

// Checks the files as one rule set: every problem, every disabled rule, the
// warnings of the lint, and what was found; with `partitionByNe`, then
// whether every rule keeps its alarms to one NE. Exit status 2 with
// problems, else 1 with a rule that may relate two NEs, or with warnings
// when `strict`, else 0.
int runCheck(const std::vector<std::string>& files, const std::string& configDir, bool strict,
             bool partitionByNe = false);
int runTranslate(const std::string& rules, const std::string& configDir, long onlyRule);

}  // namespace fmcorr
