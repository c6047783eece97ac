// One partition's worker as the supervisor sees it: a child process running
// `fmcorr serve --partition P ...` (the same program), its status pipe, and
// the last status line it wrote. The child dies with the supervisor
// (PR_SET_PDEATHSIG) and stays in its process group, so that a terminal's
// Ctrl-C reaches it too. Used by the supervisor's thread only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "serve/WorkerStatus.h"

namespace fmcorr {

class WorkerProcess {
 public:
  // The descriptor a worker writes its status lines on.
  static constexpr int kStatusFd = 3;

  WorkerProcess() = default;
  ~WorkerProcess();  // kills a child still running (SIGKILL) and reaps it
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Starts `program` with `arguments` (without the program name), never
  // through a shell, with the status pipe as kStatusFd. False with `error`.
  bool start(const std::string& program, const std::vector<std::string>& arguments, std::string& error);

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The read end of the status pipe, for poll(); -1 when none.
  int statusFd() const { return statusFd_; }

  // Reads what the child wrote, keeping the last status line.
  void readStatus();
  // The last status line, if one came since the start.
  const std::optional<WorkerStatus>& lastStatus() const { return lastStatus_; }

  void signal(int number) const;
  // Reaps the child if it ended: true then, with how (`exitStatus`: its exit
  // code, or 128 + the signal that ended it).
  bool reap(int& exitStatus);

 private:
  void closeStatus();

  pid_t pid_ = -1;
  int statusFd_ = -1;
  std::string pending_;  // a status line not yet ended
  std::optional<WorkerStatus> lastStatus_;
};

}  // namespace fmcorr
