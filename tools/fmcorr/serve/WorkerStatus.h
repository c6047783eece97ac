// What a partition's worker tells its supervisor, one JSON object a line on
// its status pipe: about once a second, and at each change of state. The
// supervisor keeps the last line of each worker and serves them as metrics.
// Counters are totals since the worker started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmcorr {

struct WorkerStatus {
  // The bounds, in seconds, of the latency histogram's buckets: from an
  // alarm's arrival on the alarm stream to its record confirmed on the
  // results stream (a held alarm counts its holding).
  static const std::vector<double>& latencyBounds();

  int partition = 0;
  std::string state;                         // "rebuilding", "live" or "stopping"
  std::int64_t alarmsIn = 0;                 // alarms taken from the stream and fed to the engines
  std::int64_t recordsOut = 0;               // records confirmed on the results stream
  std::int64_t masked = 0;                   // of those, records with a root alarm
  std::int64_t discarded = 0;                // alarms discarded (published as discards)
  std::int64_t acked = 0;                    // alarms acknowledged on the alarm stream
  std::vector<std::int64_t> factsPerEngine;  // facts held now, by engine ID
  std::int64_t lag = 0;                      // alarms on the stream not yet delivered to this worker
  std::int64_t rebuilds = 0;                 // rebuilds of held facts from the log (1 after start)
  double lastRebuildSeconds = 0;             // how long the last rebuild took
  std::int64_t lastRebuildAlarms = 0;        // alarms it replayed
  std::int64_t ruleReloads = 0;              // rule files applied after SIGHUP
  // latencyBounds().size() + 1 counts (the last: above every bound), not cumulative.
  std::vector<std::int64_t> latencyCounts;
  double latencySumSeconds = 0;

  // One line of JSON, without the newline.
  std::string toJson() const;
  // Parses a line; false (and `error`) when it is not a status line.
  static bool fromJson(const std::string& line, WorkerStatus& status, std::string& error);
};

}  // namespace fmcorr
