// Loads an XML rule file into the engines through the rule engine manager:
// it translates each rule into the rule engine's language, places it in an
// engine (rules sharing alarm kinds together) and loads it there.
//
// Threads: the owner, once the engines and the rule engine manager are set
// up and before any engine task runs.
#pragma once

#include <string>
#include <vector>

namespace fmlive {

struct LoadedRules {
  bool ok = false;                    // every rule read and placed
  long longestPeriodSeconds = 0;      // of the rules enabled
  std::vector<std::string> problems;  // "file:line: why", one a line, raw: the caller escapes them
  std::vector<long> disabled;         // IDs of the rules the file holds disabled, left out
};

// Disabled rules stay out of the engines. A rule with a problem is left out
// and the others still loaded; ok says whether there was any.
LoadedRules loadRules(const std::string& path);

}  // namespace fmlive
