// Counting the summary's figures as the replay goes.
#include "replay/SummaryFigures.h"

#include <iostream>

#include "replay/IdStore.h"
#include "replay/StageTimes.h"

namespace fmcorr {

// Fills one ReplayStats from the replay's callbacks and prints it when the replay ends. The start
// supplies the rules and the late count, the calls in between raise counters, and the end brings
// the ID store's figures and the wall time. The masks and the forest are not counted here, though
// the printed summary includes them, so whatever fills them through stats() must be done before
// onEnd runs.
bool SummaryFigures::onStart(const ReplayStart& start, std::string&) {
  for (const Korvufm::CorrelateRule_t& rule : start.placed) {
    stats_.rulesPlaced.push_back(rule.ruleId.getRuleID());
    stats_.ruleNames[rule.ruleId.getRuleID()] = rule.ruleName;
  }
  stats_.rulesDisabled = start.disabled;
  stats_.late = start.late;
  return true;
}

void SummaryFigures::onBatchRead(std::int64_t, const std::vector<long>& csns) {
  stats_.read += static_cast<long>(csns.size());
}

void SummaryFigures::onEngineFull(long, long) { ++stats_.engineFull; }

// The entry is created at zero by the first firing, so a rule is in the map only if it has fired.
void SummaryFigures::onRuleFired(long rule) { ++stats_.firingsByRule[rule]; }

void SummaryFigures::onLevelChanged(long) { ++stats_.levelChanges; }

void SummaryFigures::onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t) {
  ++stats_.handedBack;
  // A clear record counts here and among the records handed back.
  if (record.lMark == -2) ++stats_.clearsAdded;
}

void SummaryFigures::onDiscarded(long, std::int64_t, const std::vector<long>&) { ++stats_.discarded; }

bool SummaryFigures::onEnd(const ReplayEnd& end, std::string&) {
  stats_.idsStored = end.ids.stored();
  stats_.idsGivenUp = end.ids.givenUp();
  stats_.idsNotStored = end.ids.notStored();
  stats_.storeProblem = end.ids.problem();
  stats_.wallSeconds = end.wallSeconds;
  // The figures above must be copied first, since the summary reads them from stats_.
  if (printed_.summary) printSummary(std::cerr, stats_, printed_.forest);
  if (printed_.stageTimes) printStageTimes(std::cerr, end.times, printed_.threaded, stats_.wallSeconds);
  return true;
}

}  // namespace fmcorr
