// Checking the files of a replay.
#include "ReplayFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fmcorr {

namespace {

// Vets the paths of a replay with stat and access alone, so nothing is created or truncated here.
// The checks of single paths run first and the first failure ends them, with its reason in
// `error`; then the files that exist are compared in pairs. Standard input, standard output and an
// absent trace skip the checks that need a path.
std::string reason(int error) { return std::string(" (") + std::strerror(error) + ")"; }

bool checkReadable(const std::string& path, std::string& error) {
  struct stat status {};
  // A failing stat skips access, so errno below belongs to the call that failed.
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

}  // namespace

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
    return true;
  }
  // ENOENT also comes when a directory on the way is missing; the stat of `dir` below then reports
  // it.
  if (errno != ENOENT) {
    error = path + ": cannot be written" + reason(errno);
    return false;
  }
  // A new file: its directory must take it.
  const std::size_t slash = path.rfind('/');
  // "out.txt" gives ".", "/out.txt" gives "/" and "a/b.txt" gives "a".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int problem = 0;
  if (::stat(dir.c_str(), &status) != 0) {
    problem = errno;
  } else if (!S_ISDIR(status.st_mode)) {
    // Set by hand, since the stat succeeded and left no errno to report.
    problem = ENOTDIR;
  } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    problem = errno;
  }
  if (problem != 0) error = path + ": cannot be written" + reason(problem);
  return problem == 0;
}

bool sameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  // Inode numbers are unique only within a device, so both are compared. One device, such as
  // /dev/null, may serve twice because only regular files count.
  return ::stat(path.c_str(), &b) == 0 && S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool checkReplayFiles(const std::string& alarms, const std::string& out, const std::string& trace,
                      std::string& error) {
  const bool toStdout = out.empty() || out == "-";
  if (alarms != "-" && !checkReadable(alarms, error)) return false;
  if (!toStdout && !checkWritableFile("results", out, error)) return false;
  if (!trace.empty() && !checkWritableFile("traces", trace, error)) return false;

  struct stat input {};
  // fstat sees through a redirection, so a file given as standard input is also compared with the
  // outputs.
  const bool haveInput =
      alarms == "-" ? ::fstat(STDIN_FILENO, &input) == 0 : ::stat(alarms.c_str(), &input) == 0;
  const std::string inputName = alarms == "-" ? "standard input" : alarms;
  if (haveInput && !toStdout && sameFile(input, out)) {
    error = "--out " + out + " is the alarm file " + inputName + ": the results would overwrite the alarms";
    return false;
  }
  if (haveInput && !trace.empty() && sameFile(input, trace)) {
    error =
        "--trace " + trace + " is the alarm file " + inputName + ": the traces would be added to the alarms";
    return false;
  }
  struct stat results {};
  if (!toStdout && !trace.empty() && ::stat(out.c_str(), &results) == 0 && sameFile(results, trace)) {
    error = "--trace " + trace + " is the results file " + out + ": traces and results would mix";
    return false;
  }
  return true;
}

}  // namespace fmcorr
