// What the replay tells, as the report's page counts it.
#include "report/ReportObserver.h"

#include "report/ReportHtml.h"

namespace fmcorr {

bool ReportObserver::onStart(const ReplayStart& start, std::string&) {
  // Kept for the figures, which are put together only in onEnd.
  engines_ = start.engines;
  std::map<long, std::string> names;
  // Names are keyed by rule ID, so if two placed rules shared an ID the later name would stand.
  for (const Korvufm::CorrelateRule_t& rule : start.placed) names[rule.ruleId.getRuleID()] = rule.ruleName;
  report_.setRuleNames(std::move(names));
  return true;
}

void ReportObserver::onBatchRead(std::int64_t second, const std::vector<long>& csns) {
  // The count is the size of the batch, so a CSN that occurs twice counts twice.
  report_.onRead(second, static_cast<long>(csns.size()));
  for (long csn : csns) report_.outcomes().onRead(csn, second);
}

void ReportObserver::onEngineFull(long csn, long) { report_.outcomes().onEngineFull(csn); }

void ReportObserver::onMasked(long root, long csn, long rule) {
  report_.outcomes().onMasked(root, csn, rule);
}

void ReportObserver::onLevelChanged(long csn) { report_.outcomes().onLevelChanged(csn); }

void ReportObserver::onStep(std::int64_t second, const std::vector<long>& factsPerEngine) {
  // The position in the vector is the engine's number, which onFacts uses as its index.
  for (std::size_t engine = 0; engine < factsPerEngine.size(); ++engine)
    report_.onFacts(second, static_cast<long>(engine), factsPerEngine[engine]);
}

void ReportObserver::onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) {
  // The timeline counts by whole seconds, so 61999 ms falls in second 61, while the outcome keeps
  // the milliseconds.
  report_.onHandedBack(atMillis / 1000, 1);
  report_.outcomes().onHandedBack(record.getLogId(), atMillis);
}

void ReportObserver::onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  report_.outcomes().onDiscarded(csn, atMillis, rules);
}

bool ReportObserver::onEnd(const ReplayEnd& end, std::string& error) {
  // The forest and the figures must both be set before the page is written, since
  // writeReplayReport builds its data from them. stats_ is read only here, at the end, when its
  // counts are complete.
  report_.setForest(stats_.children, stats_.maskedBy);
  ReportFigures figures;
  figures.rules = rules_;
  figures.alarms = alarms_;
  figures.read = stats_.read;
  figures.handedBack = stats_.handedBack;
  figures.masked = stats_.masked;
  figures.discarded = stats_.discarded;
  figures.clearsAdded = stats_.clearsAdded;
  figures.levelChanges = stats_.levelChanges;
  figures.engineFull = stats_.engineFull;
  figures.engines = engines_;
  figures.wallSeconds = end.wallSeconds;
  figures.firingsByRule = stats_.firingsByRule;
  report_.setFigures(figures);
  // A page that cannot be written makes onEnd return false, with the reason in `error`.
  return writeReplayReport(page_, report_, error);
}

}  // namespace fmcorr
