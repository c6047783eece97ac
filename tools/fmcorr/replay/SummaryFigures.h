// The summary's figures (ReplayStats) counted from what the replay tells,
// and, at its end, the summary and the stage times printed on standard
// error as asked. The forest's part of the figures is ForestKeeper's, which
// fills the same ReplayStats. Hears the replay on the writer's side; its
// figures are read once the replay has ended.
#pragma once

#include "replay/ReplayObserver.h"
#include "replay/Summary.h"

namespace fmcorr {

class SummaryFigures : public ReplayObserver {
 public:
  struct Printed {
    bool summary = true;      // false: quiet
    ForestChoice forest;      // what the summary shows of the forest
    bool stageTimes = false;  // each stage's time after the summary
    bool threaded = true;     // which threads the stages ran on
  };
  explicit SummaryFigures(const Printed& printed) : printed_(printed) {}

  ReplayStats& stats() { return stats_; }
  const ReplayStats& stats() const { return stats_; }

  bool onStart(const ReplayStart& start, std::string& error) override;
  void onBatchRead(std::int64_t second, const std::vector<long>& csns) override;
  void onEngineFull(long csn, long facts) override;
  void onRuleFired(long rule) override;
  void onLevelChanged(long csn) override;
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) override;
  void onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) override;
  bool onEnd(const ReplayEnd& end, std::string& error) override;

 private:
  const Printed printed_;
  ReplayStats stats_;
};

}  // namespace fmcorr
