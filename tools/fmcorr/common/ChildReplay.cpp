// A child replay: the product's singletons start fresh in each process, so
// two rule sets never meet in one engine, and a child that crashes takes
// only itself down.
//
// Interrupted (SIGINT, SIGTERM, SIGHUP), the parent does all its cleaning in
// the signal handler, since the signal may come at any point of a command,
// not only while a child runs: it forwards the signal to the live children,
// waits for them (so that none writes into a directory being removed),
// removes the private directories and ends by the same signal. A flag or a
// self-pipe would need every long stage of the commands to look at it. The
// handler uses only async-signal-safe calls (kill, waitpid, nanosleep,
// openat, unlinkat, close, sigaction, raise) and the getdents64 system call,
// over fixed tables that are filled with the signals blocked and published
// by one atomic store. A child also dies with its parent when the parent is
// killed outright (PR_SET_PDEATHSIG).
#include "common/ChildReplay.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fmcorr {

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler reads. A slot is used once its state (or PID) is
// published; the path is written before that and not changed while used.
constexpr int kSlots = 8;
constexpr int kFree = 0, kClaimed = 1, kPublished = 2;
struct DirSlot {
  std::atomic<int> state{kFree};
  char path[4096];
};
DirSlot gDirs[kSlots];
std::atomic<pid_t> gChildren[kSlots];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these");

// Blocks the interruptions for the life of the object, so that a table
// change and the act it records (fork, mkdtemp) are one step to the handler.
class InterruptionsBlocked {
 public:
  InterruptionsBlocked() {
    sigset_t block;
    ::sigemptyset(&block);
    for (int signal : kInterruptions) ::sigaddset(&block, signal);
    ::pthread_sigmask(SIG_BLOCK, &block, &before_);
  }
  ~InterruptionsBlocked() { restore(); }
  void restore() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

void pauseMillis(long millis) {
  timespec step{0, millis * 1000000L};
  while (::nanosleep(&step, &step) != 0 && errno == EINTR) {
  }
}

// Waits for `child` to end after it was told to; one that takes longer than
// two seconds is killed.
void awaitChild(pid_t child) {
  for (int tries = 0; tries < 200; ++tries) {
    const pid_t ended = ::waitpid(child, nullptr, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return;
    pauseMillis(10);
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Removes `name` under the directory `parent` with everything in it, without
// allocating: entries are read with getdents64 into a buffer on the stack,
// and each pass starts over until one removes nothing (removing while
// reading may skip entries). Nesting deeper than `depth` is left.
void removeTree(int parent, const char* name, int depth) {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  const int dir = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    alignas(dirent64) char buffer[2048];
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(dir, 0, SEEK_SET);
      for (long read; (read = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < read;) {
          const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
          at += entry->d_reclen;
          const char* entryName = entry->d_name;
          if (entryName[0] == '.' &&
              (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) {
            continue;
          }
          if (entry->d_type == DT_DIR && depth > 0) {
            removeTree(dir, entryName, depth - 1);
          } else {
            ::unlinkat(dir, entryName, 0);
          }
          removed = true;
        }
      }
    }
    ::close(dir);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

extern "C" void onInterruption(int signal) {
  for (std::atomic<pid_t>& child : gChildren) {
    const pid_t pid = child.load();
    if (pid > 0) ::kill(pid, signal);
  }
  for (std::atomic<pid_t>& child : gChildren) {
    const pid_t pid = child.load();
    if (pid > 0) awaitChild(pid);
  }
  for (DirSlot& dir : gDirs) {
    if (dir.state.load() == kPublished) removeTree(AT_FDCWD, dir.path, 8);
  }
  // Ends as the signal would have ended it, so that the caller sees which.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

// Installs the handler, once, for each interruption whose action is the
// default one: one the caller ignores (nohup, a background job) stays ignored.
void guardInterruptions() {
  static const bool installed = [] {
    struct sigaction guard = {};
    guard.sa_handler = onInterruption;
    ::sigemptyset(&guard.sa_mask);
    for (int signal : kInterruptions) ::sigaddset(&guard.sa_mask, signal);
    for (int signal : kInterruptions) {
      struct sigaction current = {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::sigaction(signal, &guard, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

// The slot that now holds `child`; -1 when all are taken (the child then
// still dies with its parent, but is not told of an interruption).
int publishChild(pid_t child) {
  for (int k = 0; k < kSlots; ++k) {
    pid_t none = 0;
    if (gChildren[k].compare_exchange_strong(none, child)) return k;
  }
  return -1;
}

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
  guardInterruptions();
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
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&byDefault.sa_mask);
    for (int signal : kInterruptions) {
      struct sigaction current = {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onInterruption) {
        ::sigaction(signal, &byDefault, nullptr);
      }
    }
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
  const int slot = publishChild(child);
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
  if (slot >= 0) gChildren[slot].store(0);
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
  if (pattern.size() >= sizeof gDirs[0].path) {
    failure_ = "the temporary directory's name is too long";
    return;
  }
  for (int k = 0; k < kSlots && slot_ < 0; ++k) {
    int free = kFree;
    if (gDirs[k].state.compare_exchange_strong(free, kClaimed)) slot_ = k;
  }
  if (slot_ < 0) {
    failure_ = "too many private directories at once";
    return;
  }
  guardInterruptions();
  InterruptionsBlocked blocked;
  if (::mkdtemp(pattern.data())) {
    path_ = pattern;
    std::memcpy(gDirs[slot_].path, path_.c_str(), path_.size() + 1);
    gDirs[slot_].state.store(kPublished);
  } else {
    failure_ = std::strerror(errno);
    gDirs[slot_].state.store(kFree);
    slot_ = -1;
  }
}

ReplayScratchDir::~ReplayScratchDir() {
  std::error_code ignored;
  // Still published while removed: an interruption meanwhile finishes it.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  if (slot_ >= 0) gDirs[slot_].state.store(kFree);
}

std::string ReplayScratchDir::file(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

}  // namespace fmcorr
