// The files a replay names (alarms, results, traces), checked before any of
// them is opened: the alarms readable, the others writable, none of them a
// directory, and no two of them one file, so that writing the results or the
// traces can never destroy the alarms they come from.
#pragma once

#include <sys/stat.h>

#include <string>

namespace fmcorr {

// `alarms` "-" is standard input, `out` empty or "-" standard output, `trace`
// empty none. False with the reason, naming the file.
bool checkReplayFiles(const std::string& alarms, const std::string& out, const std::string& trace,
                      std::string& error);

// `path` can be written as a file: an existing file that is writable and no
// directory ("not a file for WHAT"), or a new one its directory takes. False
// with the reason, naming the file.
bool checkWritableFile(const char* what, const std::string& path, std::string& error);

// `a` and `path` are one existing regular file (through any path or link).
bool sameFile(const struct stat& a, const std::string& path);

}  // namespace fmcorr
