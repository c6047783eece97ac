// What one partition's worker of `fmcorr serve` runs with. The supervisor
// (ServeCli) fills it from its own options and passes it on a worker's
// command line (`fmcorr serve --partition P ...`); the worker reads it once
// at start.
#pragma once

#include <string>

namespace fmcorr {

struct WorkerOptions {
  std::string configDir;  // the configuration directory (fm_settings.ini, vt_conf.ini)
  std::string natsUrl;    // NATS server(s), comma-separated; may carry credentials: never print it whole
  std::string rulesPath;  // the rule file (XML); SIGHUP reads it again
  std::string dbUrl;      // the correlation-ID store; empty: the settings' own
  int partition = 0;      // the partition this worker serves, 0..partitions-1
  int partitions = 1;     // how many partitions the alarm stream is split into
  double speed = 1;       // the server's clock runs this many times the wall clock (1 in service)
  int statusFd = -1;      // where status lines go (WorkerStatus), -1: nowhere
  std::string serverId;   // the supervisor's ID, for the NATS connection's name and the traces
};

}  // namespace fmcorr
