// A PostgreSQL server of one test's own (scripts/pg-test-server.sh), for the
// tests that stop, pause or kill their server: doing that to the shared one would
// disturb every other test. Its password goes to FMC_DB_PASSWORD and
// PGPASSWORD, for our layer and for psql.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fmtest {

class PrivatePgServer {
 public:
  // `name` makes the server's directory, with this process's ID.
  bool start(const std::string& name, std::string& reason) {
    const char* script = std::getenv("FMC_TEST_PG_SCRIPT");
    if (!std::getenv("FMC_TEST_PG_URL") || !script) {
      reason =
          "no PostgreSQL test server (FMC_TEST_PG_URL or FMC_TEST_PG_SCRIPT unset; scripts/test.sh sets "
          "them)";
      return false;
    }
    script_ = script;
    dir_ = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
    if (run("start") != 0) {
      reason = "the server did not start";
      return false;
    }
    std::ifstream env(dir_ + "/env");
    std::string password;
    for (std::string line; std::getline(env, line);) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string value = line.substr(equals + 1);
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      if (line.compare(0, equals, "FMC_TEST_PG_URL") == 0) url_ = value;
      if (line.compare(0, equals, "FMC_TEST_PG_PASSWORD") == 0) password = value;
    }
    ::setenv("FMC_DB_PASSWORD", password.c_str(), 1);
    ::setenv("PGPASSWORD", password.c_str(), 1);
    return !url_.empty();
  }
  ~PrivatePgServer() {
    resume();
    if (!dir_.empty()) run("stop");
  }
  // Stops the server's processes (SIGSTOP: the postmaster, then its
  // children), so that it keeps its connections but answers nothing, as a
  // hung server does. resume(), and the destructor, let them go on.
  bool pause() {
    std::ifstream pidFile(dir_ + "/data/postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0 || ::kill(postmaster, SIGSTOP) != 0) return false;
    stopped_.push_back(postmaster);
    for (pid_t child : childrenOf(postmaster)) {
      if (::kill(child, SIGSTOP) == 0) stopped_.push_back(child);
    }
    return true;
  }
  void resume() {
    for (pid_t pid : stopped_) ::kill(pid, SIGCONT);
    stopped_.clear();
  }
  // start, stop, kill or restart (pg-test-server.sh); its exit status.
  int run(const std::string& command) const {
    return std::system((script_ + " " + command + " " + dir_ + " >/dev/null 2>&1").c_str());
  }
  // The first value psql prints for `sql`, or "" when it fails.
  std::string query(const std::string& sql) const {
    FILE* out = ::popen(("psql -qAt '" + url_ + "' -c \"" + sql + "\" 2>/dev/null").c_str(), "r");
    if (!out) return "";
    char line[256] = "";
    const bool got = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    std::string value = got ? line : "";
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
  const std::string& url() const { return url_; }

 private:
  static std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (comm) state ppid ...: the name in brackets may hold blanks.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t ppid = 0;
      if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
  }

  std::vector<pid_t> stopped_;
  std::string script_;
  std::string dir_;
  std::string url_;
};

}  // namespace fmtest
