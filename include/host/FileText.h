// Reading a whole configuration, rule or test file into memory, up to a size.
#pragma once

#include <cstddef>
#include <string>

namespace Korvufm {

// The most a file read whole holds unless its reader says otherwise: a rule
// file of some 200,000 rules.
constexpr std::size_t kMostWholeFileBytes = std::size_t{64} << 20;

// The content of a file; false for a missing file, a directory, a read error
// or a file of more than `mostBytes` (content then empty), with the reason in
// `why` when it is given: "no such file", "it is a directory", "permission
// denied", "larger than 67108864 bytes (64 MiB), the most a file read whole
// may hold". A regular file is measured first; any other (a pipe, a device)
// is read up to the limit and no further.
bool readWholeFile(const std::string& path, std::string& content, std::string* why = nullptr,
                   std::size_t mostBytes = kMostWholeFileBytes);

// "1048576 bytes (1 MiB)": a size as messages give it.
std::string byteSize(std::size_t bytes);

}  // namespace Korvufm
