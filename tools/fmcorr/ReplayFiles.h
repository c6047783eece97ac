// The files a replay names (alarms, results, traces), checked before any of
// them is opened: the alarms readable, the others writable, none of them a
// directory, and no two of them one file, so that writing the results or the
// traces can never destroy the alarms they come from.
#pragma once

#include <string>

namespace fmcorr {

// `alarms` "-" is standard input, `out` empty or "-" standard output, `trace`
// empty none. False with the reason, naming the file.
bool checkReplayFiles(const std::string& alarms, const std::string& out, const std::string& trace,
                      std::string& error);

}  // namespace fmcorr
