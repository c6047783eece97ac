// `replay --report`: follows the replay as one of its observers, feeds its
// ReplayReport (the alarms read and handed back per second, the facts each
// engine held after every step, every alarm's outcome; ForestKeeper gives it
// the forest's alarms), and writes the page once the replay is over. Hears
// the replay on the writer's side.
#pragma once

#include <string>

#include "replay/ReplayObserver.h"
#include "replay/Summary.h"
#include "report/ReplayReport.h"

namespace fmcorr {

class ReportObserver : public ReplayObserver {
 public:
  // The page of the replay of the rule file `rules` over the alarm file
  // `alarms` goes to `page`, with the figures of `stats` (which must outlive
  // the observer, and be complete when the replay ends: observe after the
  // summary's figures).
  ReportObserver(std::string page, std::string rules, std::string alarms, const ReplayStats& stats)
      : page_(std::move(page)), rules_(std::move(rules)), alarms_(std::move(alarms)), stats_(stats) {}

  ReplayReport& report() { return report_; }

  bool onStart(const ReplayStart& start, std::string& error) override;
  void onBatchRead(std::int64_t second, const std::vector<long>& csns) override;
  void onEngineFull(long csn, long facts) override;
  void onMasked(long root, long csn, long rule) override;
  void onLevelChanged(long csn) override;
  void onStep(std::int64_t second, const std::vector<long>& factsPerEngine) override;
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) override;
  void onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) override;
  bool onEnd(const ReplayEnd& end, std::string& error) override;

 private:
  const std::string page_;
  const std::string rules_;
  const std::string alarms_;
  const ReplayStats& stats_;
  long engines_ = 0;
  ReplayReport report_;
};

}  // namespace fmcorr
