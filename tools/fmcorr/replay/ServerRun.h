// `fmcorr replay`: the FM server around the product library, in one process,
// on the manual clock following the recorded alarms' arrival times.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "replay/ForestPage.h"
#include "replay/ReplayObserver.h"
#include "replay/Summary.h"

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
  std::string summaryJson;  // the summary's figures as JSON are written here; empty: none

  std::vector<long> explain;           // CSNs whose fate is explained after the run
  std::string explainFormat = "text";  // or "json"
  // `fmcorr explain`: no results and no summary; the explanation goes to
  // standard output (after the summary on standard error otherwise).
  bool explainOnly = false;
};

class AlarmFile;

// What a command adds to the replay's own observers (the summary's figures,
// the forest, the progress line): observers told after them, in this order,
// and the page that lists the forest, if any. The command owns them; they
// must outlive the replay.
struct ReplayFeatures {
  std::vector<ReplayObserver*> observers;
  ForestPage* forestPage = nullptr;
};
// Fills `features`, once the alarm file is checked and before the engines
// start, for `alarms` (read from the start again after it) and the summary's
// `stats` (complete when the replay ends, gone once it returns); false with
// the reason ends the replay with exit 2.
using AddFeatures = std::function<bool(AlarmFile& alarms, const ReplayStats& stats, ReplayFeatures& features,
                                       std::string& error)>;

// The replay loop with the features `addFeatures` wires.
// The exit status: 0 done, 2 bad input, 1 internal or database failure.
int driveReplay(const ReplayOptions& options, const AddFeatures& addFeatures);

// `fmcorr replay` and `fmcorr explain`: the replay with the features its
// options ask for (--report, --explain). Defined with the commands' wiring
// (ReplayWiring.cpp), as the replay's folder knows none of the features.
int runReplay(const ReplayOptions& options);

}  // namespace fmcorr
