// The files of a replay (or explain), checked before any of them is opened.
#pragma once

#include <string>

namespace fmcorr {

struct ReplayOptions;

// The alarms readable, the results, traces and report writable, and all of
// them with the rules and an SQLite store distinct (checkDistinctFiles).
// False with the reason, naming the file.
bool checkReplayFiles(const ReplayOptions& options, std::string& error);

}  // namespace fmcorr
