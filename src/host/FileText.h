// Reading a whole configuration or rule file into memory.
#pragma once

#include <string>

namespace Korvufm {

// The content of a file; false for a missing file, a directory or a read
// error (content then empty), with the reason in `why` when it is given:
// "no such file", "it is a directory", "permission denied".
bool readWholeFile(const std::string& path, std::string& content, std::string* why = nullptr);

}  // namespace Korvufm
