// Telling each observer in turn.
#include "replay/ReplayObserver.h"

namespace fmcorr {

bool ReplayObservers::onStart(const ReplayStart& start, std::string& error) {
  for (ReplayObserver* observer : list_) {
    if (!observer->onStart(start, error)) return false;
  }
  return true;
}

void ReplayObservers::onBatchRead(std::int64_t second, const Korvufm::AlmList& batch) {
  for (ReplayObserver* observer : list_) observer->onBatchRead(second, batch);
}

void ReplayObservers::onEngineFull(const Korvufm::AlmRecord_t& alarm, long facts) {
  for (ReplayObserver* observer : list_) observer->onEngineFull(alarm, facts);
}

void ReplayObservers::onFactInserted(Korvufm::CCorrelateObjectVt* fact) {
  for (ReplayObserver* observer : list_) observer->onFactInserted(fact);
}

void ReplayObservers::onRuleFired(long rule, const std::string& ruleName, const std::vector<void*>& facts) {
  for (ReplayObserver* observer : list_) observer->onRuleFired(rule, ruleName, facts);
}

void ReplayObservers::onFactRetired(void* fact, const std::string& className) {
  for (ReplayObserver* observer : list_) observer->onFactRetired(fact, className);
}

void ReplayObservers::onMasked(long root, long csn, long rule) {
  for (ReplayObserver* observer : list_) observer->onMasked(root, csn, rule);
}

void ReplayObservers::onLevelChanged(long csn) {
  for (ReplayObserver* observer : list_) observer->onLevelChanged(csn);
}

void ReplayObservers::onStep(std::int64_t second, const std::vector<long>& factsPerEngine) {
  for (ReplayObserver* observer : list_) observer->onStep(second, factsPerEngine);
}

void ReplayObservers::onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) {
  for (ReplayObserver* observer : list_) observer->onHandedBack(record, atMillis);
}

void ReplayObservers::onDiscarded(long csn, std::int64_t atMillis) {
  for (ReplayObserver* observer : list_) observer->onDiscarded(csn, atMillis);
}

void ReplayObservers::onRetired(long csn) {
  for (ReplayObserver* observer : list_) observer->onRetired(csn);
}

bool ReplayObservers::onEnd(const ReplayEnd& end, std::string& error) {
  for (ReplayObserver* observer : list_) {
    if (!observer->onEnd(end, error)) return false;
  }
  return true;
}

void ReplayObservers::onFinished() {
  for (ReplayObserver* observer : list_) observer->onFinished();
}

void ReplayObservers::onFailed() {
  for (ReplayObserver* observer : list_) observer->onFailed();
}

}  // namespace fmcorr
