// A child replay: the product's singletons start fresh in each process, so
// two rule sets never meet in one engine, and a child that crashes takes
// only itself down.
#include "ChildReplay.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  const pid_t child = ::fork();
  if (child < 0) {
    run.abnormal = "could not start " + self + ": " + std::strerror(errno);
    ::close(startFailure[0]);
    ::close(startFailure[1]);
    return run;
  }
  if (child == 0) {
    const bool redirected =
        (!files.noInput || openAs("/dev/null", O_RDONLY, 0)) && openAs(files.printed.c_str(), writeOnly, 1) &&
        (files.errors.empty() ? ::dup2(1, 2) == 2 : openAs(files.errors.c_str(), writeOnly, 2));
    if (redirected) ::execv(argv[0], argv.data());
    const int why = errno;
    [[maybe_unused]] const ssize_t sent = ::write(startFailure[1], &why, sizeof why);
    ::_exit(127);
  }
  ::close(startFailure[1]);
  int why = 0;
  ssize_t told = 0;
  while ((told = ::read(startFailure[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  ::close(startFailure[0]);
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
  std::string pattern = (std::filesystem::path(base_) / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data())) {
    path_ = pattern;
  } else {
    failure_ = std::strerror(errno);
  }
}

ReplayScratchDir::~ReplayScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ReplayScratchDir::file(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

}  // namespace fmcorr
