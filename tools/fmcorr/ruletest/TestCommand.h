// `fmcorr test FILE.yaml…`: rule tests with expected outcomes per alarm.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

// Replays each test file's alarms through its rules in a child `fmcorrPath
// replay` (the configuration directory `configDir`; empty: the child's own
// default), prints expected against got for every failing case and a verdict
// line per file. Exit status: 0 every case passes, 1 a case fails (or a replay
// failed inside), 2 a bad test file.
int runRuleTests(const std::vector<std::string>& files, const std::string& configDir,
                 const std::string& fmcorrPath);

}  // namespace fmcorr
