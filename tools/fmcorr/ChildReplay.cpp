// A child replay: the product's singletons start fresh in each process, so
// two rule sets never meet in one engine, and a child that crashes takes
// only itself down.
#include "ChildReplay.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fmcorr {

ChildReplay runChildReplay(const std::string& self, const std::vector<std::string>& arguments,
                           const std::string& printedFile) {
  ChildReplay run;
  std::vector<std::string> args{self};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, printedFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t child = 0;
  const int started = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    run.abnormal = "could not start " + self + ": " + std::strerror(started);
    return run;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.abnormal = "ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    run.abnormal = "ended abnormally";
  }
  std::ifstream in(printedFile);
  std::stringstream text;
  text << in.rdbuf();
  run.printed = text.str();
  return run;
}

}  // namespace fmcorr
