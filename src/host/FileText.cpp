// Reading a whole configuration or rule file into memory. Read with stdio,
// not a file stream: a stream throws from inside its iterators when read()
// fails (a directory, an I/O error), and hides the error behind a short
// result when it is read through its buffer.
#include "FileText.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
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

bool readWholeFile(const std::string& path, std::string& content, std::string* why) {
  content.clear();
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail(errno, why);
  // A directory opens like a file on this platform; it is not one to read.
  if (S_ISDIR(status.st_mode)) return fail(EISDIR, why);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(errno, why);
  std::string text;
  char block[65536];
  errno = 0;
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file.get());
    text.append(block, got);
    if (got < sizeof block) break;
  }
  if (std::ferror(file.get())) return fail(errno != 0 ? errno : EIO, why);
  content.swap(text);
  return true;
}

}  // namespace Korvufm
