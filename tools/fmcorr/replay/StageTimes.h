// Where a replay's time goes, stage by stage, each measured on the thread
// that runs it: a steady clock read around a chunk of alarms or a batch of
// results, never around a single alarm. Beside the stages, the latency of
// each batch, which only the correlation thread touches.
#pragma once

#include <array>
#include <chrono>
#include <ostream>

#include "replay/BatchLatency.h"

namespace fmcorr {

enum class Stage {
  kCheck,      // the whole input checked before the replay
  kRead,       // lines read again and parsed into records
  kCorrelate,  // the product entry and the engines' steps
  kSettle,     // firings settled, records handed back gathered into results
  kStore,      // correlation IDs and the current-alarm store, the ID table stored and aged
  kWrite,      // result lines formatted and written
};

class StageTimes {
 public:
  using Clock = std::chrono::steady_clock;

  void add(Stage stage, Clock::duration spent) { spent_[static_cast<std::size_t>(stage)] += spent; }
  double seconds(Stage stage) const {
    return std::chrono::duration<double>(spent_[static_cast<std::size_t>(stage)]).count();
  }
  BatchLatency& latency() { return latency_; }
  const BatchLatency& latency() const { return latency_; }

 private:
  std::array<Clock::duration, 6> spent_{};
  BatchLatency latency_;
};

// Adds the time from its making to its end to one stage.
class StageTimer {
 public:
  StageTimer(StageTimes& times, Stage stage)
      : times_(times), stage_(stage), start_(StageTimes::Clock::now()) {}
  ~StageTimer() { times_.add(stage_, StageTimes::Clock::now() - start_); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  StageTimes& times_;
  Stage stage_;
  StageTimes::Clock::time_point start_;
};

// The table `--stage-times` prints: each stage's seconds and the thread it
// ran on (`threaded`: the reader, correlation and writer threads; otherwise
// all on one), then the replay's wall time; after it the batches' latency
// (p50, p99, max) and the busiest second of arrival.
void printStageTimes(std::ostream& out, const StageTimes& times, bool threaded, double wallSeconds);

}  // namespace fmcorr
