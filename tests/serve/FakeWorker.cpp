// A stand-in for a partition's worker in the supervisor's tests (started
// through FMC_SERVE_WORKER_COMMAND): it reads the worker's command line,
// writes a status line on its status descriptor every 200 ms and exits 0 on
// SIGTERM or SIGINT. With FMC_FAKE_WORKER_DIR it keeps a file
// "<server-id>.<partition>" there holding its PID while it runs, and counts
// its SIGHUPs in the status line's rule_reloads. FMC_FAKE_WORKER_EXIT set to
// a status makes it exit with that status at once.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "serve/WorkerStatus.h"

namespace {

volatile sig_atomic_t stopped = 0;
volatile sig_atomic_t reloads = 0;

void onStop(int) { stopped = 1; }
void onReload(int) { reloads = reloads + 1; }

}  // namespace

int main(int argc, char** argv) {
  int partition = -1, statusFd = -1;
  std::string serverId;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--partition") == 0) partition = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--status-fd") == 0) statusFd = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--server-id") == 0) serverId = argv[i + 1];
  }
  if (partition < 0 || statusFd < 0) return 2;
  if (const char* status = std::getenv("FMC_FAKE_WORKER_EXIT")) return std::atoi(status);
  struct sigaction action = {};
  action.sa_handler = onStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = onReload;
  sigaction(SIGHUP, &action, nullptr);
  std::string pidFile;
  if (const char* dir = std::getenv("FMC_FAKE_WORKER_DIR")) {
    pidFile = std::string(dir) + "/" + serverId + "." + std::to_string(partition);
    std::ofstream(pidFile) << ::getpid() << "\n";
  }
  fmcorr::WorkerStatus status;
  status.partition = partition;
  status.state = "live";
  status.factsPerEngine = {10 + partition, 20};
  status.latencyCounts.assign(fmcorr::WorkerStatus::latencyBounds().size() + 1, 0);
  status.latencyCounts[3] = 5;
  status.latencyCounts.back() = 1;
  status.latencySumSeconds = 400.0;
  status.rebuilds = 1;
  status.lastRebuildSeconds = 0.5;
  while (!stopped) {
    status.alarmsIn += 7;
    status.recordsOut += 7;
    status.masked += 3;
    status.discarded += 1;
    status.ruleReloads = reloads;
    const std::string line = status.toJson() + "\n";
    if (::write(statusFd, line.data(), line.size()) < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!pidFile.empty()) std::remove(pidFile.c_str());
  return 0;
}
