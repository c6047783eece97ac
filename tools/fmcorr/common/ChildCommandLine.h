// The command line of the child `fmcorr replay` and `fmcorr explain` that
// `diff` and `test` run (see ChildReplay.h), built in one place so that every
// child reads the same options the same way. Any thread.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

// The running program, as a command names it to run itself as a child.
extern const char* const kThisProgram;

// What a child replays, and how; what is left at zero or empty is the
// child's own default.
struct ChildReplayRequest {
  std::string rules;
  std::string alarms;
  std::string configDir;  // empty: found by the child as by any command
  long engines = 0;       // 0: the settings' engine_count
  long batch = 0;         // 0: the child's --batch default
  long taskBatch = 0;     // 0: the child's --task-batch default
};

// `replay` with its results written to `results`, into a fresh in-memory
// database that ends with the child, and no summary.
std::vector<std::string> childReplayArguments(const ChildReplayRequest& request, const std::string& results);

// `explain` of the alarm `csn`, as text.
std::vector<std::string> childExplainArguments(const ChildReplayRequest& request, long csn);

}  // namespace fmcorr
