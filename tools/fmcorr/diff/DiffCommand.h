// `fmcorr diff`: two rule sets over the same alarms, and what changes per alarm.
#pragma once

#include <string>
#include <vector>

#include "diff/DiffClass.h"

namespace fmcorr {

struct DiffOptions {
  std::string oldRules;
  std::string newRules;
  std::string alarms;
  std::string configDir = "examples/config";
  long engines = 0;
  long batch = 100;
  long taskBatch = 100;
  std::string report;             // the HTML page of the comparison; empty: none
  std::vector<ChangeClass> only;  // the classes whose alarms are printed; empty: all
  bool exitCode = false;          // 1 when an alarm (of `only`) changed, and failures 3
};

// The exit status of a failure other than bad input with --exit-code, which
// takes 1 for "something changed".
constexpr int kDiffFailureWithExitCode = 3;

// 0 done; 2 bad input; 1 a failure, or with --exit-code: 1 an alarm changed
// and kDiffFailureWithExitCode a failure.
int runDiff(const DiffOptions& options, const std::string& self);

}  // namespace fmcorr
