// Telling each observer in turn, at once on the correlation thread or
// through the log on the writer's side.
#include "replay/ReplayObserver.h"

namespace fmcorr {

// thread() is asked once, here, so an observer's side is fixed from now on. It goes into all_ and
// into exactly one of the other two lists, and the pointers are borrowed.
void ReplayObservers::add(ReplayObserver& observer) {
  all_.push_back(&observer);
  (observer.thread() == ObserverThread::kCorrelation ? live_ : writerSide_).push_back(&observer);
}

// Finds or makes the log on the first event after takeLog. With no observer on the writer's side
// it stays null and callers skip logging. log_ belongs to the correlation thread, so testing it
// needs no lock; the lock is for spare_, which hear fills from the other side.
ObserverLog* ReplayObservers::log() {
  if (log_ || writerSide_.empty()) return log_;
  std::lock_guard<std::mutex> guard(logsMutex_);
  if (spare_.empty()) {
    // A new log is made only when none is spare: if two are taken before either is heard, owned_
    // grows to two, and a third is made only when both are out again. Held by unique_ptr, a log
    // keeps its address as the vector grows.
    owned_.push_back(std::make_unique<ObserverLog>());
    log_ = owned_.back().get();
  } else {
    log_ = spare_.back();
    spare_.pop_back();
  }
  return log_;
}

// With log_ reset, the next event starts another log, so this thread no longer writes to the one
// the writer's side is reading.
ObserverLog* ReplayObservers::takeLog() {
  ObserverLog* taken = log_;
  log_ = nullptr;
  return taken;
}

// The first observer to refuse ends the round: those added after it are not told, and `error`
// holds its reason.
bool ReplayObservers::onStart(const ReplayStart& start, std::string& error) {
  for (ReplayObserver* observer : all_) {
    if (!observer->onStart(start, error)) return false;
  }
  return true;
}

// The fact is valid only during this call, so it is never logged for later.
void ReplayObservers::onFactInserted(Korvufm::CCorrelateObjectVt* fact) {
  for (ReplayObserver* observer : live_) observer->onFactInserted(fact);
}

void ReplayObservers::onFiredOn(long rule, const std::string& ruleName, const std::vector<void*>& facts) {
  for (ReplayObserver* observer : live_) observer->onFiredOn(rule, ruleName, facts);
}

void ReplayObservers::onFactRetired(void* fact, const std::string& className) {
  for (ReplayObserver* observer : live_) observer->onFactRetired(fact, className);
}

void ReplayObservers::onBatchRead(std::int64_t second, const std::vector<long>& csns) {
  for (ReplayObserver* observer : live_) observer->onBatchRead(second, csns);
  if (ObserverLog* later = log()) later->batchRead(second, csns);
}

void ReplayObservers::onEngineFull(long csn, long facts) {
  for (ReplayObserver* observer : live_) observer->onEngineFull(csn, facts);
  if (ObserverLog* later = log()) later->engineFull(csn, facts);
}

void ReplayObservers::onRuleFired(long rule) {
  for (ReplayObserver* observer : live_) observer->onRuleFired(rule);
  if (ObserverLog* later = log()) later->ruleFired(rule);
}

void ReplayObservers::onMasked(long root, long csn, long rule) {
  for (ReplayObserver* observer : live_) observer->onMasked(root, csn, rule);
  if (ObserverLog* later = log()) later->masked(root, csn, rule);
}

void ReplayObservers::onLevelChanged(long csn) {
  for (ReplayObserver* observer : live_) observer->onLevelChanged(csn);
  if (ObserverLog* later = log()) later->levelChanged(csn);
}

void ReplayObservers::onStep(std::int64_t second, const std::vector<long>& factsPerEngine) {
  for (ReplayObserver* observer : live_) observer->onStep(second, factsPerEngine);
  if (ObserverLog* later = log()) later->step(second, factsPerEngine);
}

void ReplayObservers::onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) {
  for (ReplayObserver* observer : live_) observer->onHandedBack(record, atMillis);
}

void ReplayObservers::onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  for (ReplayObserver* observer : live_) observer->onDiscarded(csn, atMillis, rules);
}

// Retirements go through the log, while records handed back reach the writer's side with the
// results. The caller of hear and hearHandedBack thus settles the order in which its observers
// hear the two.
void ReplayObservers::onRetired(long csn) {
  for (ReplayObserver* observer : live_) observer->onRetired(csn);
  if (ObserverLog* later = log()) later->retired(csn);
}

// The observers are told outside the lock, so a slow one does not hold up log(). The log is
// cleared before it joins spare_, because from then on the correlation thread may be filling it.
void ReplayObservers::hear(ObserverLog& log) {
  log.tell(writerSide_);
  log.clear();
  std::lock_guard<std::mutex> guard(logsMutex_);
  spare_.push_back(&log);
}

void ReplayObservers::hearHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) {
  for (ReplayObserver* observer : writerSide_) observer->onHandedBack(record, atMillis);
}

void ReplayObservers::hearDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  for (ReplayObserver* observer : writerSide_) observer->onDiscarded(csn, atMillis, rules);
}

// As in onStart, the first failure stops the round, so observers added later do not hear the end.
bool ReplayObservers::onEnd(const ReplayEnd& end, std::string& error) {
  for (ReplayObserver* observer : all_) {
    if (!observer->onEnd(end, error)) return false;
  }
  return true;
}

void ReplayObservers::onFinished() {
  for (ReplayObserver* observer : all_) observer->onFinished();
}

void ReplayObservers::onFailed() {
  for (ReplayObserver* observer : all_) observer->onFailed();
}

}  // namespace fmcorr
