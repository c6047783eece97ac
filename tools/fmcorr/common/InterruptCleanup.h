// What an interrupted fmcorr leaves behind: nothing. One table for the whole
// process of the temporary files, private directories and child processes
// that SIGINT, SIGTERM or SIGHUP must not leave, and one handler for the
// three: it forwards the signal to the children, waits for them (killing one
// that takes longer than two seconds), removes the directories and the files,
// then ends the process by the same signal, so that its caller sees which. A
// signal the process ignores (nohup, a background job) stays ignored.
//
// Any thread may add and drop entries; the handler reads only the table, with
// async-signal-safe calls (kill, waitpid, nanosleep, openat, unlinkat, close,
// sigaction, raise and the getdents64 system call).
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

namespace fmcorr {

class InterruptCleanup {
 public:
  static constexpr std::size_t kMaxPath = 4096;  // with its terminating NUL

  // The slot now naming `path`: a temporary file to unlink, or a directory
  // (absolute) to remove with all in it. -1 when the table is full or the
  // path too long; the owner then removes it alone.
  static int addFile(const std::string& path);
  static int addDirectory(const std::string& path);
  // The slot now holding `child`; -1 when the table is full (the child is then
  // not told of an interruption).
  static int addChild(pid_t child);
  // The entry of a slot that addFile, addDirectory or addChild gave is no
  // longer the handler's; -1 is ignored.
  static void dropFile(int slot);
  static void dropDirectory(int slot);
  static void dropChild(int slot);

  // Between fork and exec: the interruptions this handler took go back to
  // their default action in the child.
  static void forgetInChild();

  // Ends the process as `signal` would have ended it, so that its caller sees
  // which: the default action restored, the signal unblocked and raised.
  // Async-signal-safe; for a handler and for a command that tidied up first.
  [[noreturn]] static void endBySignal(int signal);
};

// SIGINT, SIGTERM and SIGHUP blocked for the life of the object (or until
// restore), so that an entry of the table and the act it records (a fork, a
// mkdtemp) are one step to the handler.
class InterruptionsBlocked {
 public:
  InterruptionsBlocked();
  ~InterruptionsBlocked() { restore(); }
  InterruptionsBlocked(const InterruptionsBlocked&) = delete;
  InterruptionsBlocked& operator=(const InterruptionsBlocked&) = delete;
  void restore();

 private:
  sigset_t before_;
  bool blocked_ = true;
};

}  // namespace fmcorr
