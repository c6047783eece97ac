// A partition worker on its own, for the worker's tests: the options a
// supervisor would pass, then runPartitionWorker.
//   fmcorr_test_worker --config DIR --nats URL --rules FILE [--db URL]
//                      [--partition P --partitions N] [--speed S] [--status-fd FD]
#include <CLI/CLI.hpp>

#include "serve/PartitionWorker.h"

int main(int argc, char** argv) {
  fmcorr::WorkerOptions options;
  CLI::App app{"One partition worker of fmcorr serve, for tests"};
  app.add_option("--config", options.configDir)->required();
  app.add_option("--nats", options.natsUrl)->required();
  app.add_option("--rules", options.rulesPath)->required();
  app.add_option("--db", options.dbUrl);
  app.add_option("--partition", options.partition);
  app.add_option("--partitions", options.partitions);
  app.add_option("--speed", options.speed);
  app.add_option("--status-fd", options.statusFd);
  app.add_option("--server-id", options.serverId);
  CLI11_PARSE(app, argc, argv);
  return fmcorr::runPartitionWorker(options);
}
