// A child replay: the product's singletons start fresh in each process, so
// two rule sets never meet in one engine, and a child that crashes takes
// only itself down.
//
// Interrupted (SIGINT, SIGTERM, SIGHUP), the parent passes the signal to the
// live children, waits for them and removes its private directories
// (InterruptCleanup). A child also dies with its parent when the parent is
// killed outright (PR_SET_PDEATHSIG).
#include "common/ChildReplay.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/InterruptCleanup.h"

namespace fmcorr {

namespace {

// `path` opened as descriptor `target`; false when it cannot be. Between fork
// and exec: only calls that are safe there.
bool openAs(const char* path, int flags, int target) {
  const int fd = ::open(path, flags, 0600);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool moved = ::dup2(fd, target) == target;
  ::close(fd);
  return moved;
}

std::string readBack(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ChildReplay runChildReplay(const std::string& self, const std::vector<std::string>& arguments,
                           const ChildFiles& files) {
  ChildReplay run;
  std::vector<std::string> args{self};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int writeOnly = O_WRONLY | O_CREAT | O_TRUNC;

  // The child writes why it could not start here; exec closes it, so an
  // empty read means the program runs.
  int startFailure[2];
  if (::pipe2(startFailure, O_CLOEXEC) != 0) {
    run.abnormal = "could not start " + self + ": " + std::strerror(errno);
    return run;
  }
  const pid_t parent = ::getpid();
  InterruptionsBlocked blocked;
  const pid_t child = ::fork();
  if (child < 0) {
    run.abnormal = "could not start " + self + ": " + std::strerror(errno);
    ::close(startFailure[0]);
    ::close(startFailure[1]);
    return run;
  }
  if (child == 0) {
    // The parent's handler is not the child's; a parent that died before
    // the death signal was asked for is seen by the new parent's PID.
    InterruptCleanup::forgetInChild();
    const bool diesWithParent = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
    if (diesWithParent && ::getppid() != parent) ::_exit(127);
    blocked.restore();
    const bool redirected =
        diesWithParent && (!files.noInput || openAs("/dev/null", O_RDONLY, 0)) &&
        openAs(files.printed.c_str(), writeOnly, 1) &&
        (files.errors.empty() ? ::dup2(1, 2) == 2 : openAs(files.errors.c_str(), writeOnly, 2));
    if (redirected) ::execv(argv[0], argv.data());
    const int why = errno;
    [[maybe_unused]] const ssize_t sent = ::write(startFailure[1], &why, sizeof why);
    ::_exit(127);
  }
  const int slot = InterruptCleanup::addChild(child);
  blocked.restore();
  ::close(startFailure[1]);
  int why = 0;
  ssize_t told = 0;
  while ((told = ::read(startFailure[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  ::close(startFailure[0]);
  // Waited for without reaping, so that the PID the handler may signal is
  // never one the system has given to another process.
  siginfo_t ended = {};
  while (::waitid(P_PID, child, &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  InterruptCleanup::dropChild(slot);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (told == static_cast<ssize_t>(sizeof why)) {
    run.abnormal = "could not start " + self + ": " + std::strerror(why);
    return run;
  }
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.abnormal = "ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    run.abnormal = "ended abnormally";
  }
  run.printed = readBack(files.printed);
  return run;
}

ReplayScratchDir::ReplayScratchDir(const std::string& prefix) {
  std::error_code code;
  base_ = std::filesystem::temp_directory_path(code).string();
  if (code) {
    base_.clear();
    failure_ = code.message();
    return;
  }
  // Absolute: the handler of an interruption removes it by this name.
  std::string pattern = (std::filesystem::absolute(base_, code) / (prefix + "-XXXXXX")).string();
  if (code) {
    failure_ = code.message();
    return;
  }
  if (pattern.size() >= InterruptCleanup::kMaxPath) {
    failure_ = "the temporary directory's name is too long";
    return;
  }
  InterruptionsBlocked blocked;
  if (!::mkdtemp(pattern.data())) {
    failure_ = std::strerror(errno);
    return;
  }
  slot_ = InterruptCleanup::addDirectory(pattern);
  if (slot_ < 0) {
    ::rmdir(pattern.c_str());
    failure_ = "too many private directories at once";
    return;
  }
  path_ = pattern;
}

ReplayScratchDir::~ReplayScratchDir() {
  std::error_code ignored;
  // Still published while removed: an interruption meanwhile finishes it.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  InterruptCleanup::dropDirectory(slot_);
}

std::string ReplayScratchDir::file(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

}  // namespace fmcorr
