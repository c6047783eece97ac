// The features `fmcorr replay` and `fmcorr explain` add to the replay loop,
// as their options ask: the report's page (--report), the summary as JSON
// (--summary-json) and explain (--explain, or the explain command).
#include <iostream>
#include <memory>

#include "common/AlarmFile.h"
#include "explain/ExplainObserver.h"
#include "replay/ServerRun.h"
#include "replay/SummaryJson.h"
#include "report/ReportObserver.h"

namespace fmcorr {

int runReplay(const ReplayOptions& options) {
  std::unique_ptr<ReportObserver> report;
  std::unique_ptr<ExplainObserver> explain;
  std::unique_ptr<SummaryJson> summaryJson;
  return driveReplay(options, [&](AlarmFile& alarms, const ReplayStats& stats, ReplayFeatures& features,
                                  std::string& error) {
    if (!options.report.empty()) {
      report = std::make_unique<ReportObserver>(options.report, options.rules, options.alarms, stats);
      features.observers.push_back(report.get());
      features.forestPage = &report->report();
    }
    if (!options.summaryJson.empty()) {
      summaryJson = std::make_unique<SummaryJson>(options.summaryJson, stats, options.rules, options.alarms,
                                                  options.stageTimes, options.threads != 1);
      features.observers.push_back(summaryJson.get());
    }
    if (!options.explain.empty()) {
      // explain answers only: the answer goes to standard output, else after the summary.
      explain = std::make_unique<ExplainObserver>(options.explain, options.explainFormat,
                                                  options.explainOnly ? std::cout : std::cerr,
                                                  !options.explainOnly, options.rules);
      if (!explain->readTargets(alarms, error)) return false;
      features.observers.push_back(explain.get());
    }
    return true;
  });
}

}  // namespace fmcorr
