// `fmcorr test FILE.yaml…`: rule tests with expected outcomes per alarm.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

// What a run of rule tests is asked for beyond its files.
struct RuleTestChoice {
  // Globs (fnmatch: * any text, ? one character, [..] one of them): only the
  // cases whose name one of them matches are run; empty: every case.
  std::vector<std::string> run;
  std::string junit;  // the JUnit XML of the run is written here; empty: none
};

// Replays each test file's alarms through its rules in a child `fmcorrPath
// replay` (the configuration directory `configDir`; empty: the child's own
// default), prints expected against got for every failing case and a verdict
// line per file. Exit status: 0 every case passes, 1 a case fails (or a replay
// failed inside), 2 a bad test file, or --run patterns that match no case.
int runRuleTests(const std::vector<std::string>& files, const std::string& configDir,
                 const std::string& fmcorrPath, const RuleTestChoice& choice = {});

}  // namespace fmcorr
