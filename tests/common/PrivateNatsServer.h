// A NATS server with JetStream of one test's own (scripts/nats-test-server.sh),
// on loopback, with the partition mapping; stopped and removed when the
// object goes, also when the test fails. A test that cannot have one skips,
// unless FMC_REQUIRE_NATS is set (scripts/test.sh sets it), when it fails.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fmtest {

class PrivateNatsServer {
 public:
  // `name` makes the server's directory, with this process's ID.
  bool start(const std::string& name, int partitions, std::string& reason) {
    script_ = std::string(FMC_SOURCE_DIR) + "/scripts/nats-test-server.sh";
    if (std::system("command -v nats-server >/dev/null 2>&1") != 0) {
      reason = "nats-server is not installed (Debian package nats-server)";
      return false;
    }
    dir_ = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
    if (run("start", " " + std::to_string(partitions)) != 0) {
      reason = "the NATS test server did not start (see " + dir_ + "/server.log)";
      return false;
    }
    std::ifstream env(dir_ + "/env");
    for (std::string line; std::getline(env, line);) {
      if (line.rfind("FMC_TEST_NATS_URL=", 0) == 0) url_ = line.substr(line.find('=') + 1);
    }
    return !url_.empty();
  }
  ~PrivateNatsServer() {
    if (!dir_.empty()) run("stop");
  }
  // start, stop, kill or restart (nats-test-server.sh); its exit status.
  int run(const std::string& command, const std::string& extra = "") const {
    return std::system((script_ + " " + command + " " + dir_ + extra + " >/dev/null 2>&1").c_str());
  }
  const std::string& url() const { return url_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string script_;
  std::string dir_;
  std::string url_;
};

// Starts `server` or skips (fails under FMC_REQUIRE_NATS) the calling test.
#define FMTEST_START_NATS_OR_SKIP(server, name, partitions)            \
  do {                                                                 \
    std::string fmtestNatsReason;                                      \
    if (!(server).start((name), (partitions), fmtestNatsReason)) {     \
      if (std::getenv("FMC_REQUIRE_NATS")) FAIL() << fmtestNatsReason; \
      GTEST_SKIP() << fmtestNatsReason;                                \
    }                                                                  \
  } while (0)

}  // namespace fmtest
