// The cleaning of an interrupted fmcorr: its table and its signal handler.
#include "common/InterruptCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace fmcorr {

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// A path slot is claimed, its path written, then published; the handler
// reads only published ones, and the path does not change while it is.
constexpr int kSlots = 8;
constexpr int kFree = 0, kClaimed = 1, kPublished = 2;
struct PathSlot {
  std::atomic<int> state{kFree};
  char path[InterruptCleanup::kMaxPath];
};
PathSlot gFiles[kSlots];
PathSlot gDirs[kSlots];
std::atomic<pid_t> gChildren[kSlots];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these");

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

}  // namespace

void InterruptCleanup::endBySignal(int signal) {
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

namespace {

extern "C" void onInterruption(int signal) {
  for (std::atomic<pid_t>& child : gChildren) {
    const pid_t pid = child.load();
    if (pid > 0) ::kill(pid, signal);
  }
  for (std::atomic<pid_t>& child : gChildren) {
    const pid_t pid = child.load();
    if (pid > 0) awaitChild(pid);
  }
  for (PathSlot& dir : gDirs) {
    if (dir.state.load() == kPublished) removeTree(AT_FDCWD, dir.path, 8);
  }
  for (PathSlot& file : gFiles) {
    if (file.state.load() == kPublished) ::unlink(file.path);
  }
  InterruptCleanup::endBySignal(signal);
}

// Installs the handler, once, for each interruption whose action is the
// default one: one the caller ignores stays ignored.
void guardInterruptions() {
  static const bool installed = [] {
    struct sigaction guard = {};
    guard.sa_handler = onInterruption;
    ::sigemptyset(&guard.sa_mask);
    for (int signal : kInterruptions) ::sigaddset(&guard.sa_mask, signal);
    for (int signal : kInterruptions) {
      struct sigaction current = {};
      if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
          current.sa_handler == SIG_DFL) {
        ::sigaction(signal, &guard, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

int addPath(PathSlot (&slots)[kSlots], const std::string& path) {
  if (path.size() >= InterruptCleanup::kMaxPath) return -1;
  guardInterruptions();
  for (int k = 0; k < kSlots; ++k) {
    int free = kFree;
    if (!slots[k].state.compare_exchange_strong(free, kClaimed)) continue;
    std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
    slots[k].state.store(kPublished);
    return k;
  }
  return -1;
}

}  // namespace

int InterruptCleanup::addFile(const std::string& path) { return addPath(gFiles, path); }

int InterruptCleanup::addDirectory(const std::string& path) { return addPath(gDirs, path); }

int InterruptCleanup::addChild(pid_t child) {
  guardInterruptions();
  for (int k = 0; k < kSlots; ++k) {
    pid_t none = 0;
    if (gChildren[k].compare_exchange_strong(none, child)) return k;
  }
  return -1;
}

void InterruptCleanup::dropFile(int slot) {
  if (slot >= 0) gFiles[slot].state.store(kFree);
}

void InterruptCleanup::dropDirectory(int slot) {
  if (slot >= 0) gDirs[slot].state.store(kFree);
}

void InterruptCleanup::dropChild(int slot) {
  if (slot >= 0) gChildren[slot].store(0);
}

void InterruptCleanup::forgetInChild() {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  for (int signal : kInterruptions) {
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onInterruption) {
      ::sigaction(signal, &byDefault, nullptr);
    }
  }
}

InterruptionsBlocked::InterruptionsBlocked() {
  sigset_t block;
  ::sigemptyset(&block);
  for (int signal : kInterruptions) ::sigaddset(&block, signal);
  ::pthread_sigmask(SIG_BLOCK, &block, &before_);
}

void InterruptionsBlocked::restore() {
  if (blocked_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  blocked_ = false;
}

}  // namespace fmcorr
