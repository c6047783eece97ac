// Reading a whole configuration file into memory.
#pragma once

#include <string>

namespace Korvufm {

// The content of a regular file; false for a missing file, a directory or a
// read error (content then empty).
bool readWholeFile(const std::string& path, std::string& content);

}  // namespace Korvufm
