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

// Reads `path` and translates every rule on engine 0 (which must be started).
// Rules that read and translate come back with their rule text; every
// problem is added to `problems`.
std::list<Korvufm::CorrelateRule_t> readAndTranslate(const std::string& path, std::vector<RuleProblem>& problems);

// The line of `<rule ... id="ID"` in the file, or 0.
int ruleLine(const std::string& path, long ruleId);

// Starts engines 0..count-1 on the configuration directory, as the server does.
bool startEngines(const std::string& configDir, long count, std::string& error);

int runCheck(const std::string& rules, const std::string& configDir);
int runTranslate(const std::string& rules, const std::string& configDir, long onlyRule);

}  // namespace fmcorr
