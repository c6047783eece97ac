// What the replay tells the features that follow it (the summary's figures,
// the forest, the report, explain, the progress line): the replay keeps the
// clock, the batches and the collection, and an observer hears what happened
// in the order it happened. Every method does nothing unless overridden.
//
// Threads: onStart, onEnd, onFinished and onFailed come on the thread that
// runs the replay, while no other thread tells anything. The events between
// come on the writer's side (the default), from what the correlation thread
// hands over with the results, so that bookkeeping does not hold up the
// correlation; or, for an observer that reads the engines' facts, on the
// correlation thread as they happen. With --threads 1 both are the one thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/AlmRecord.h"
#include "host/CorrelateRule.h"
#include "replay/ObserverLog.h"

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
  long late = 0;  // alarms without `at` that arrive with the one above them (AlarmFile::late())
};

// The replay is over: every record written, the store done with.
struct ReplayEnd {
  double wallSeconds = 0;
  const IdStore& ids;
  const StageTimes& times;
};

// Where an observer hears the events of the replay.
enum class ObserverThread { kWriter, kCorrelation };

class ReplayObserver {
 public:
  virtual ~ReplayObserver() = default;

  virtual ObserverThread thread() const { return ObserverThread::kWriter; }

  // False with the reason when the observer cannot follow these engines.
  virtual bool onStart(const ReplayStart&, std::string& /*error*/) { return true; }

  // Told only to the observers on the correlation thread, as the engines
  // work (EngineWatch): the facts are live, gone once the call returns.
  virtual void onFactInserted(Korvufm::CCorrelateObjectVt* /*fact*/) {}
  // Just before onRuleFired of the same firing.
  virtual void onFiredOn(long /*rule*/, const std::string& /*ruleName*/,
                         const std::vector<void*>& /*facts*/) {}
  // Before settlement, while the fact is still whole.
  virtual void onFactRetired(void* /*fact*/, const std::string& /*className*/) {}

  // Told to every observer, on its thread:
  // One batch, as read, before the library has it: the CSNs of the alarms
  // of one second of arrival.
  virtual void onBatchRead(std::int64_t /*second*/, const std::vector<long>& /*csns*/) {}
  // The alarm `csn` passed on uncorrelated: its engine held `facts`, its ceiling.
  virtual void onEngineFull(long /*csn*/, long /*facts*/) {}
  virtual void onRuleFired(long /*rule*/) {}
  // A rule masked `csn` under `root`; the first rule of a pair is the one that masked it.
  virtual void onMasked(long /*root*/, long /*csn*/, long /*rule*/) {}
  // An alarm retired with another level than it came with.
  virtual void onLevelChanged(long /*csn*/) {}

  // The engines stepped at clock `second`: the facts each engine holds now.
  virtual void onStep(std::int64_t /*second*/, const std::vector<long>& /*factsPerEngine*/) {}
  // Collected, in this order: each record handed back (it changes no more),
  // each alarm discarded, each alarm retired (its records are all handed back by then).
  virtual void onHandedBack(const Korvufm::AlmRecord_t& /*record*/, std::int64_t /*atMillis*/) {}
  // `rules`: those that fired on the alarm, each once, in the order they first fired.
  virtual void onDiscarded(long /*csn*/, std::int64_t /*atMillis*/, const std::vector<long>& /*rules*/) {}
  virtual void onRetired(long /*csn*/) {}

  // Before the results take their name; false with the reason fails the replay.
  virtual bool onEnd(const ReplayEnd&, std::string& /*error*/) { return true; }
  // After the results took their name: the last words of the run.
  virtual void onFinished() {}
  // The replay stops on a failure; its message follows.
  virtual void onFailed() {}
};

// The observers of one replay, each told each event in the order they were
// added, on its thread. Told on the correlation thread: the observers there
// hear each event at once, and the events for the writer's side are logged
// until takeLog hands them over, to be told with hear (onHandedBack and
// onDiscarded excepted: the writer's side hears those from the results with
// hearHandedBack and hearDiscarded). onStart, onEnd, onFinished and
// onFailed go to all of them, in order, on the caller's thread.
class ReplayObservers : public ReplayObserver {
 public:
  // `observer` must outlive the replay; added before it starts.
  void add(ReplayObserver& observer);

  bool onStart(const ReplayStart& start, std::string& error) override;
  void onFactInserted(Korvufm::CCorrelateObjectVt* fact) override;
  void onFiredOn(long rule, const std::string& ruleName, const std::vector<void*>& facts) override;
  void onFactRetired(void* fact, const std::string& className) override;
  void onBatchRead(std::int64_t second, const std::vector<long>& csns) override;
  void onEngineFull(long csn, long facts) override;
  void onRuleFired(long rule) override;
  void onMasked(long root, long csn, long rule) override;
  void onLevelChanged(long csn) override;
  void onStep(std::int64_t second, const std::vector<long>& factsPerEngine) override;
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) override;
  void onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) override;
  void onRetired(long csn) override;
  bool onEnd(const ReplayEnd& end, std::string& error) override;
  void onFinished() override;
  void onFailed() override;

  // Correlation thread: what the writer's side is to hear next, or null
  // when nothing was logged since the last call. The log stays this
  // collection's: hear gives it back to be filled again.
  ObserverLog* takeLog();
  // The writer's side, in the order taken.
  void hear(ObserverLog& log);
  void hearHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis);
  void hearDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules);

 private:
  // The log for the writer's side, null while it has nothing (or no observer).
  ObserverLog* log();

  std::vector<ReplayObserver*> all_;         // in the order added
  std::vector<ReplayObserver*> live_;        // those on the correlation thread
  std::vector<ReplayObserver*> writerSide_;  // the others
  ObserverLog* log_ = nullptr;               // being filled, of owned_
  // Logs are made on the correlation thread and given back by the writer's
  // side, so that their room is made once, on one thread.
  std::mutex logsMutex_;  // guards both below
  std::vector<std::unique_ptr<ObserverLog>> owned_;
  std::vector<ObserverLog*> spare_;
};

}  // namespace fmcorr
