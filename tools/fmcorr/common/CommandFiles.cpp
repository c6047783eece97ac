// Checking the files of a command.
#include "common/CommandFiles.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fmcorr {

namespace {

std::string reason(int error) { return std::string(" (") + std::strerror(error) + ")"; }

// Which file an entry is: a regular file by device and inode; a file not
// made yet by its path with the directory resolved; anything else (a
// device, a pipe, a file that cannot be reached) is never the same as another.
struct Identity {
  enum { kNone, kInode, kNewPath } kind = kNone;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;

  bool operator==(const Identity& other) const {
    if (kind == kNone || kind != other.kind) return false;
    return kind == kInode ? device == other.device && inode == other.inode : resolved == other.resolved;
  }
};

Identity identityOf(int fd) {
  Identity identity;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    identity = {Identity::kInode, status.st_dev, status.st_ino, ""};
  }
  return identity;
}

Identity identityOf(const std::string& path) {
  Identity identity;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISREG(status.st_mode)) identity = {Identity::kInode, status.st_dev, status.st_ino, ""};
    return identity;
  }
  if (errno != ENOENT) return identity;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  if (::realpath(dir.c_str(), resolved) != nullptr) {
    identity.kind = Identity::kNewPath;
    identity.resolved = std::string(resolved) + "/" + path.substr(slash + 1);
  }
  return identity;
}

// "--out r.xml", "standard output"
std::string asOption(const CommandFile& file) {
  if (file.option.empty()) return file.path;
  return file.path.empty() ? file.option : file.option + " " + file.path;
}

// "the rule file r.xml", "the alarm file standard input"
std::string asNoun(const CommandFile& file) {
  if (file.path.empty()) return file.noun;
  return file.noun + " " + (file.path == "-" ? std::string("standard input") : file.path);
}

}  // namespace

bool checkDistinctFiles(const std::vector<CommandFile>& files, std::string& error) {
  std::vector<CommandFile> all;
  std::vector<Identity> identities;
  for (const CommandFile& file : files) {
    if (file.written && namesStandardOutput(file.path)) continue;  // standard output, added below
    if (file.path.empty()) continue;                               // none (inline rules, say)
    all.push_back(file);
    identities.push_back(!file.written && file.path == "-" ? identityOf(STDIN_FILENO)
                                                           : identityOf(file.path));
  }
  all.push_back({"standard output", "", "standard output", true});
  identities.push_back(identityOf(STDOUT_FILENO));

  for (std::size_t later = 0; later < all.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const CommandFile& a = all[later];
      const CommandFile& b = all[earlier];
      if ((!a.written && !b.written) || !(identities[later] == identities[earlier])) continue;
      // The file written is named first, then the one it would destroy.
      const CommandFile& writer = a.written ? a : b;
      const CommandFile& other = a.written ? b : a;
      error = asOption(writer) + " is " + asNoun(other) + ": " +
              (other.written ? "two outputs would be written into one file"
                             : "writing it would destroy the input");
      return false;
    }
  }
  return true;
}

bool checkReadableFile(const std::string& path, std::string& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || ::access(path.c_str(), R_OK) != 0) {
    error = path + ": cannot be read" + reason(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    error = path + ": is a directory, not a file of alarms";
    return false;
  }
  return true;
}

bool namesStandardOutput(const std::string& path) {
  return path.empty() || path == "-" || path == "/dev/stdout";
}

bool checkWritableFile(const char* what, const std::string& path, std::string& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      error = path + ": is a directory, not a file for " + what;
      return false;
    }
    if (::access(path.c_str(), W_OK) != 0) {
      error = path + ": cannot be written" + reason(errno);
      return false;
    }
    if (!S_ISREG(status.st_mode)) return true;  // a device or a pipe: written directly
  } else if (errno != ENOENT) {
    error = path + ": cannot be written" + reason(errno);
    return false;
  }
  // A new file, or one replaced by a new file: its directory must take it.
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int problem = 0;
  if (::stat(dir.c_str(), &status) != 0) {
    problem = errno;
  } else if (!S_ISDIR(status.st_mode)) {
    problem = ENOTDIR;
  } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    problem = errno;
  }
  if (problem != 0) error = path + ": cannot be written" + reason(problem);
  return problem == 0;
}

}  // namespace fmcorr
