// `fmcorr replay`: the FM server around the product library, in one process,
// on the manual clock following the recorded alarms' arrival times.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

struct ReplayOptions {
  std::string rules;
  std::string alarms;  // "-": standard input
  std::string out;     // empty or "-": standard output
  std::string configDir = "examples/config";
  std::string dbUrl;      // empty: a fresh in-memory database
  std::string traceFile;  // empty: no traces
  long engines = 0;       // 0: the settings' engine count
  long batch = 100;
  // The most alarms each engine's task hands processAlarms at once.
  long taskBatch = 100;
  bool quiet = false;       // no summary
  long forestRoots = 10;    // roots the summary's forest shows, largest first
  long forestRoot = -1;     // show only the tree of this root CSN (-1: all)
  long threads = 3;         // 1: read, correlate and write on one thread; 3: each on its own
  bool stageTimes = false;  // the time of each stage on standard error, after the summary
  std::string report;       // an HTML page of the replay is written here; empty: none

  std::vector<long> explain;           // CSNs whose fate is explained after the run
  std::string explainFormat = "text";  // or "json"
  // `fmcorr explain`: no results and no summary; the explanation goes to
  // standard output (after the summary on standard error otherwise).
  bool explainOnly = false;
};

// The exit status: 0 done, 2 bad input, 1 internal or database failure.
int runReplay(const ReplayOptions& options);

}  // namespace fmcorr
