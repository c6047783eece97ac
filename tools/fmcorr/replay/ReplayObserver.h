// What the replay tells the features that follow it (the summary's figures,
// the forest, the report, explain, the progress line): the replay keeps the
// clock, the batches and the collection, and an observer hears what happened
// in the order it happened. Every method does nothing unless overridden. All
// calls come on the replay's correlation thread.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "host/AlmRecord.h"
#include "host/CorrelateRule.h"

namespace Korvufm {
class CCorrelateObjectVt;
}

namespace fmcorr {

class IdStore;
class StageTimes;

// The engines started, their rules placed, before the first alarm.
struct ReplayStart {
  long engines = 0;
  const std::list<Korvufm::CorrelateRule_t>& placed;  // in the order placed
  const std::vector<long>& disabled;                  // rule IDs, in file order: not loaded
};

// The replay is over: every record written, the store done with.
struct ReplayEnd {
  double wallSeconds = 0;
  const IdStore& ids;
  const StageTimes& times;
};

class ReplayObserver {
 public:
  virtual ~ReplayObserver() = default;

  // False with the reason when the observer cannot follow these engines.
  virtual bool onStart(const ReplayStart&, std::string& /*error*/) { return true; }
  // One batch, as read, before the library has it (it takes out the alarms
  // it correlates): the alarms of one second of arrival.
  virtual void onBatchRead(std::int64_t /*second*/, const Korvufm::AlmList& /*batch*/) {}
  // An alarm passed on uncorrelated: its engine held `facts`, its ceiling.
  virtual void onEngineFull(const Korvufm::AlmRecord_t& /*alarm*/, long /*facts*/) {}

  // The engines at work, as their listener hears it (EngineWatch).
  virtual void onFactInserted(Korvufm::CCorrelateObjectVt* /*fact*/) {}
  virtual void onRuleFired(long /*rule*/, const std::string& /*ruleName*/,
                           const std::vector<void*>& /*facts*/) {}
  // Before settlement, while the fact is still whole.
  virtual void onFactRetired(void* /*fact*/, const std::string& /*className*/) {}
  // A rule masked `csn` under `root`; the first rule of a pair is the one that masked it.
  virtual void onMasked(long /*root*/, long /*csn*/, long /*rule*/) {}
  // An alarm retired with another level than it came with.
  virtual void onLevelChanged(long /*csn*/) {}

  // The engines stepped at clock `second`: the facts each engine holds now.
  virtual void onStep(std::int64_t /*second*/, const std::vector<long>& /*factsPerEngine*/) {}
  // Collected, in this order: each record handed back, each alarm discarded,
  // each alarm retired (its records are all handed back by then).
  virtual void onHandedBack(const Korvufm::AlmRecord_t& /*record*/, std::int64_t /*atMillis*/) {}
  virtual void onDiscarded(long /*csn*/, std::int64_t /*atMillis*/) {}
  virtual void onRetired(long /*csn*/) {}

  // Before the results take their name; false with the reason fails the replay.
  virtual bool onEnd(const ReplayEnd&, std::string& /*error*/) { return true; }
  // After the results took their name: the last words of the run.
  virtual void onFinished() {}
  // The replay stops on a failure; its message follows.
  virtual void onFailed() {}
};

// The observers of one replay, told each event in the order they were added.
class ReplayObservers : public ReplayObserver {
 public:
  // `observer` must outlive the replay.
  void add(ReplayObserver& observer) { list_.push_back(&observer); }

  bool onStart(const ReplayStart& start, std::string& error) override;
  void onBatchRead(std::int64_t second, const Korvufm::AlmList& batch) override;
  void onEngineFull(const Korvufm::AlmRecord_t& alarm, long facts) override;
  void onFactInserted(Korvufm::CCorrelateObjectVt* fact) override;
  void onRuleFired(long rule, const std::string& ruleName, const std::vector<void*>& facts) override;
  void onFactRetired(void* fact, const std::string& className) override;
  void onMasked(long root, long csn, long rule) override;
  void onLevelChanged(long csn) override;
  void onStep(std::int64_t second, const std::vector<long>& factsPerEngine) override;
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) override;
  void onDiscarded(long csn, std::int64_t atMillis) override;
  void onRetired(long csn) override;
  bool onEnd(const ReplayEnd& end, std::string& error) override;
  void onFinished() override;
  void onFailed() override;

 private:
  std::vector<ReplayObserver*> list_;
};

}  // namespace fmcorr
