// `fmcorr replay --summary-json FILE`: every figure of the summary as one
// JSON object of a stable, versioned shape (docs/fmcorr.md lists its keys),
// for CI to read instead of the text. Built from the summary's figures
// (ReplayStats), which it reads at onEnd, once they are whole; it hears the
// rules placed at onStart and the engines' facts on the writer's side. Added
// after the summary's figures and the forest, so that their onEnd has run.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "replay/ReplayObserver.h"
#include "replay/Summary.h"

namespace fmcorr {

class StageTimes;

// What the object says beyond ReplayStats.
struct SummaryJsonFacts {
  std::string rules;   // the rule file, as given
  std::string alarms;  // the alarm file, as given ("-": standard input)
  long engines = 0;
  long late = 0;                // arrived late: no `at`, occur_utc before the arrival above
  std::vector<long> peakFacts;  // per engine, the most facts held after a step
  std::vector<std::pair<long, std::string>> named;  // rule ID and name, as placed
};

// The shape's version: raised when a key changes meaning or goes, not when one is added.
constexpr int kSummaryJsonVersion = 1;

// The object; `times` null when --stage-times is off.
nlohmann::ordered_json summaryJson(const ReplayStats& stats, const SummaryJsonFacts& facts,
                                   const StageTimes* times, bool threaded);

class SummaryJson : public ReplayObserver {
 public:
  // `stats` is the summary's, read at onEnd.
  SummaryJson(std::string path, const ReplayStats& stats, std::string rules, std::string alarms,
              bool stageTimes, bool threaded);

  bool onStart(const ReplayStart& start, std::string& error) override;
  void onStep(std::int64_t second, const std::vector<long>& factsPerEngine) override;
  // Writes the file through OutputFile; false with the reason.
  bool onEnd(const ReplayEnd& end, std::string& error) override;

 private:
  const std::string path_;
  const ReplayStats& stats_;
  SummaryJsonFacts facts_;
  const bool stageTimes_;
  const bool threaded_;
};

}  // namespace fmcorr
