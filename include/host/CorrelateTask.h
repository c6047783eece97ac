// The FM server's correlation task of one engine: it drains the engine's input
// queue into processAlarms, hands the no-correlation queue back out and moves
// the engine's clock once per host-clock second. The engine is reached only
// through the two functions it is given, so the host needs no product header.
//
// Threads: one task per engine, owned by the FM server. step() may be called
// from any thread (calls are serialised), start() and stop() from any thread
// but not from inside step(). The two functions run on the thread that
// steps: the task's own once started.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "host/AlmRecord.h"

namespace Korvufm {

class CCorrelateTask {
 public:
  static constexpr std::size_t kDefaultBatchSize = 100;

  // `processAlarms` gets each batch (usually the engine's processAlarms),
  // `nextTime` the engine's clock tick (its NextTime); a batch size of 0 is
  // taken as 1. The task's second starts at the host clock's now.
  CCorrelateTask(long engineId, std::function<void(const AlmList&)> processAlarms,
                 std::function<void(long)> nextTime, std::size_t batchSize = kDefaultBatchSize);
  ~CCorrelateTask();  // stops the thread

  // One round: batches of up to batchSize alarms to processAlarms until the
  // alarms queued when the round began are done; then the no-correlation queue
  // to AddOutRecords in one call; then nextTime(0) if the host clock's second
  // has changed since the last one. Returns the number of alarms processed.
  // Calls of step() never overlap.
  std::size_t step();

  // Runs step() on a thread of its own every `period` until stop(): the first
  // at once, then `period` after each step ends. NextTime runs in the first
  // step of each new second, so a period of a second or less keeps the
  // engine's clock within a period of the host's. A second start() while
  // running does nothing.
  void start(std::chrono::milliseconds period);
  // Asks the thread to end and joins it, after the step under way; nothing
  // when not running. Alarms still queued stay in the buffer.
  void stop();
  bool isRunning() const;

  // Watching: steps run, alarms processed and NextTime calls since creation.
  long engineId() const { return engineId_; }
  std::size_t steps() const { return steps_.load(); }
  std::size_t processed() const { return processed_.load(); }
  std::size_t nextTimeCalls() const { return nextTimeCalls_.load(); }

  CCorrelateTask(const CCorrelateTask&) = delete;
  CCorrelateTask& operator=(const CCorrelateTask&) = delete;

 private:
  void run(std::chrono::milliseconds period);

  const long engineId_;
  const std::function<void(const AlmList&)> processAlarms_;
  const std::function<void(long)> nextTime_;
  const std::size_t batchSize_;

  std::mutex stepMutex_;  // one step at a time; guards lastNextTimeSecond_
  std::int64_t lastNextTimeSecond_;

  std::atomic<std::size_t> steps_{0};
  std::atomic<std::size_t> processed_{0};
  std::atomic<std::size_t> nextTimeCalls_{0};

  mutable std::mutex controlMutex_;  // held through start() and stop(); guards thread_
  std::thread thread_;
  std::mutex wakeMutex_;  // guards stopRequested_
  std::condition_variable wake_;
  bool stopRequested_ = false;
};

}  // namespace Korvufm
