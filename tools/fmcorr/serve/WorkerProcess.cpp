// WorkerProcess: fork and exec with the status pipe, then its lines.
#include "serve/WorkerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fmcorr {

namespace {

// A status line longer than this is not one: it is dropped.
constexpr std::size_t kMaxStatusLine = 64 * 1024;

}  // namespace

WorkerProcess::~WorkerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeStatus();
}

bool WorkerProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                          std::string& error) {
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) {
    error = std::string("a status pipe: ") + std::strerror(errno);
    return false;
  }
  // The child writes why exec failed here; exec closes it.
  int startFailure[2];
  if (::pipe2(startFailure, O_CLOEXEC) != 0) {
    error = std::string("a pipe: ") + std::strerror(errno);
    ::close(status[0]);
    ::close(status[1]);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    for (int fd : {status[0], status[1], startFailure[0], startFailure[1]}) ::close(fd);
    return false;
  }
  if (child == 0) {
    // Between fork and exec: only calls that are safe there. The
    // supervisor's blocked signals (read through a signalfd) are the
    // worker's to handle.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Until the worker has its handler a SIGHUP would end it: ignored till
    // then (exec keeps that), as the worker reads the rules after.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, nullptr);
    ::signal(SIGPIPE, SIG_DFL);  // the HTTP server ignores it, and exec would keep that
    const bool diesWithParent = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
    // dup2 onto itself would keep close-on-exec.
    const bool statusPassed = status[1] == kStatusFd ? ::fcntl(kStatusFd, F_SETFD, 0) == 0
                                                     : ::dup2(status[1], kStatusFd) == kStatusFd;
    if (diesWithParent && statusPassed) ::execv(argv[0], argv.data());
    const int why = diesWithParent ? errno : ESRCH;
    [[maybe_unused]] const ssize_t sent = ::write(startFailure[1], &why, sizeof why);
    ::_exit(127);
  }
  ::close(status[1]);
  ::close(startFailure[1]);
  int why = 0;
  ssize_t told = 0;
  while ((told = ::read(startFailure[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  ::close(startFailure[0]);
  pid_ = child;
  statusFd_ = status[0];
  ::fcntl(statusFd_, F_SETFL, ::fcntl(statusFd_, F_GETFL) | O_NONBLOCK);
  pending_.clear();
  lastStatus_.reset();
  if (told == static_cast<ssize_t>(sizeof why)) {
    error = "could not start " + program + ": " + std::strerror(why);
    int ended = 0;
    while (::waitpid(pid_, &ended, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    closeStatus();
    return false;
  }
  return true;
}

void WorkerProcess::readStatus() {
  if (statusFd_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(statusFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      closeStatus();  // the worker closed it, or ended
      return;
    }
    if (got < 0) return;  // EAGAIN: all read
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        if (pending_.size() <= kMaxStatusLine) pending_ += buffer[i];
        continue;
      }
      WorkerStatus status;
      std::string ignored;
      if (pending_.size() <= kMaxStatusLine && WorkerStatus::fromJson(pending_, status, ignored))
        lastStatus_ = std::move(status);
      pending_.clear();
    }
  }
}

void WorkerProcess::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

bool WorkerProcess::reap(int& exitStatus) {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got != pid_) return false;
  readStatus();
  closeStatus();
  pid_ = -1;
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return true;
}

void WorkerProcess::closeStatus() {
  if (statusFd_ >= 0) ::close(statusFd_);
  statusFd_ = -1;
}

}  // namespace fmcorr
