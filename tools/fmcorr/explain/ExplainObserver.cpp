// What the replay tells, as explain records it for the named alarms.
#include "explain/ExplainObserver.h"

#include <ostream>
#include <unordered_set>

#include "explain/ExplainReport.h"
#include "replay/EngineWatch.h"

namespace fmcorr {

bool ExplainObserver::readTargets(AlarmFile& alarms, std::string& error) {
  // The set drops repeated CSNs, and erase succeeds once for each, so only the first record with a
  // wanted CSN becomes a target. Reading stops as soon as all are found.
  std::unordered_set<long> wanted(csns_.begin(), csns_.end());
  for (RecordedAlarm recorded; !wanted.empty() && alarms.next(recorded);) {
    const long csn = recorded.alarm->getLogId();
    if (wanted.erase(csn))
      recorder_.addTarget(*recorded.alarm, recorded.atMillis,
                          EngineWatch::bypassesCorrelation(*recorded.alarm));
  }
  // The replay reads the same file, so it must start again from the first alarm.
  alarms.rewind();
  // Walks the CSNs as given, so the error names the first missing one in that order.
  for (long csn : csns_) {
    if (!recorder_.isTarget(csn)) {
      error = "csn " + std::to_string(csn) + " is not in " + alarms.name();
      return false;
    }
  }
  return true;
}

bool ExplainObserver::onStart(const ReplayStart& start, std::string& error) {
  ExplainRules rules;
  if (!rules.read(rules_, start.placed, error)) return false;
  // The rules go in before the recorder is installed on the engines, so it has them when the first
  // event arrives.
  recorder_.setRules(std::move(rules));
  recorder_.install(start.engines);
  return true;
}

void ExplainObserver::onBatchRead(std::int64_t, const std::vector<long>& csns) {
  for (long csn : csns) recorder_.onArrive(csn);
}

void ExplainObserver::onEngineFull(long csn, long facts) { recorder_.onEngineFull(csn, facts); }

void ExplainObserver::onFiredOn(long, const std::string& ruleName, const std::vector<void*>& facts) {
  recorder_.onFire(ruleName, facts);
}

void ExplainObserver::onFinished() {
  // The answers may be built only after finish has run, so it comes before either writer.
  recorder_.finish();
  if (afterSummary_) answer_ << "\n";
  if (format_ == "json") {
    printExplainJson(answer_, recorder_, csns_);
  } else {
    printExplainText(answer_, recorder_, csns_);
  }
}

}  // namespace fmcorr
