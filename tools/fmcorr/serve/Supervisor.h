// The supervisor of `fmcorr serve`: it takes leases on free partitions up to
// this server's share (the partitions over the servers alive, rounded up),
// runs one worker process for each partition it holds, renews the leases
// and gives back those above its share when more servers are alive. A lease
// it cannot be sure of any more has its worker killed before another server
// may take it. Runs on the main thread, which must not have started other
// threads (it blocks the signals it handles before NATS starts its own).
#pragma once

#include <string>

#include "serve/WorkerOptions.h"

namespace fmcorr {

struct SupervisorOptions {
  WorkerOptions worker;        // what each worker runs with (its partition and status pipe set per worker)
  int leaseSeconds = 5;        // the leases' TTL
  int replicas = 1;            // replicas of the streams and of the lease bucket, when they are made
  std::string metricsAddress;  // "host:port" of /metrics and /healthz; empty: none
  std::string workerProgram;   // what a worker runs: this program, or a stand-in in tests
};

// Serves until SIGTERM or SIGINT: 0 then; 1 when NATS cannot be used at
// start; 2 when a worker found its input bad.
int runSupervisor(const SupervisorOptions& options);

}  // namespace fmcorr
