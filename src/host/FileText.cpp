// Reading a whole configuration, rule or test file into memory, up to a
// size. Read with stdio, not a file stream: a stream throws from inside its
// iterators when read() fails (a directory, an I/O error), and hides the
// error behind a short result when it is read through its buffer.
#include "host/FileText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Korvufm {

namespace {

std::string reasonOf(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EISDIR:
      return "it is a directory";
    default: {
      std::string text = std::strerror(error);
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

bool fail(int error, std::string* why) {
  if (why) *why = reasonOf(error);
  return false;
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& content, std::string* why, std::size_t mostBytes) {
  content.clear();
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail(errno, why);
  // A directory opens like a file on this platform; it is not one to read.
  if (S_ISDIR(status.st_mode)) return fail(EISDIR, why);
  const auto tooLarge = [&] {
    if (why) *why = "larger than " + byteSize(mostBytes) + ", the most a file read whole may hold";
    return false;
  };
  if (S_ISREG(status.st_mode) && static_cast<std::uintmax_t>(status.st_size) > mostBytes) return tooLarge();
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(errno, why);
  std::string text;
  char block[65536];
  errno = 0;
  for (;;) {
    // One byte beyond the limit says that there is more.
    const std::size_t want = std::min(sizeof block, mostBytes + 1 - text.size());
    const std::size_t got = std::fread(block, 1, want, file.get());
    text.append(block, got);
    if (text.size() > mostBytes) return tooLarge();
    if (got < want) break;
  }
  if (std::ferror(file.get())) return fail(errno != 0 ? errno : EIO, why);
  content.swap(text);
  return true;
}

std::string byteSize(std::size_t bytes) {
  const std::size_t mebibyte = std::size_t{1} << 20;
  const std::string exact = std::to_string(bytes) + " bytes";
  return bytes >= mebibyte && bytes % mebibyte == 0
             ? exact + " (" + std::to_string(bytes / mebibyte) + " MiB)"
             : exact;
}

}  // namespace Korvufm
