// One partition of the alarm stream served live: held facts rebuilt from the
// log, then alarms taken from the partition's durable consumer, correlated
// on the wall clock, their records published to the results stream and the
// alarms acknowledged once their records are confirmed. The process's own
// main thread runs it; it owns the library's singletons for its life.
#pragma once

#include "serve/WorkerOptions.h"

namespace fmcorr {

// Serves `options.partition` until SIGTERM (or SIGINT). Exit status: 0
// stopped by a signal, 1 a failure (NATS, the database, the engines), 2 bad
// input (the rule file). SIGHUP reloads the rule file.
int runPartitionWorker(const WorkerOptions& options);

}  // namespace fmcorr
