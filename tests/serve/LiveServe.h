// The live service's end-to-end tests' helpers: `fmcorr` (serve, publish,
// records) run as a process of the test's, deadlines to wait for conditions,
// an HTTP GET for /metrics and /healthz, and the records of a results file
// counted per CSN. Called from the test's main thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fmtest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether `done` comes true within `limit`, asked every `every`.
inline bool waitUntil(const std::function<bool()>& done, milliseconds limit,
                      milliseconds every = milliseconds(50)) {
  const Clock::time_point end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One `fmcorr` process (serve, publish), its standard error kept in a
// file; killed when the object goes.
class ServeProcess {
 public:
  ServeProcess(const std::string& errors, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment)
      : errors_(errors) {
    std::vector<std::string> args{FMC_FMCORR};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** variable = environ; *variable; ++variable) env.push_back(*variable);
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    for (std::string& variable : env) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);  // never -1: that is every process
  }
  // Its exit status (128 + a signal), or -1 when it did not end in time.
  int wait(milliseconds limit) {
    int status = -1;
    const bool ended = waitUntil(
        [&] {
          int raw = 0;
          if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          return true;
        },
        limit);
    if (ended) pid_ = -1;
    return ended ? status : -1;
  }
  std::string errors() const { return readFile(errors_); }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  std::string errors_;
  pid_t pid_ = -1;
};

// An HTTP GET on loopback: the status code, and the body in `body`.
inline int httpGet(int port, const std::string& path, std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(fd);
  const std::size_t headersEnd = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.", 0) != 0 || headersEnd == std::string::npos) return -1;
  body = answer.substr(headersEnd + 4);
  return std::stoi(answer.substr(9, 3));
}

// How many records each CSN has: its own, and the clear record settlement adds.
inline std::map<long, int> recordsPerCsn(const std::string& path, int& masked) {
  std::map<long, int> counts;
  masked = 0;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t csn = line.find("\"csn\":");
    if (csn == std::string::npos) continue;
    ++counts[std::stol(line.substr(csn + 6))];
    if (line.find("\"root_id\":\"\"") == std::string::npos) ++masked;
  }
  return counts;
}

}  // namespace fmtest
