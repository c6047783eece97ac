// `fmcorr diff`: two rule sets over the same alarms, and what changes per alarm.
#pragma once

#include <string>

namespace fmcorr {

struct DiffOptions {
  std::string oldRules;
  std::string newRules;
  std::string alarms;
  std::string configDir = "examples/config";
  long engines = 0;
  long batch = 100;
  long taskBatch = 100;
  std::string report;  // the HTML page of the comparison; empty: none
};

int runDiff(const DiffOptions& options, const std::string& self);

}  // namespace fmcorr
