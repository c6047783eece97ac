// The correlation task of one engine.
#include "host/CorrelateTask.h"

#include <algorithm>
#include <utility>

#include "host/CorrelateBuff.h"
#include "host/HostClock.h"

namespace Korvufm {

// Drives one engine in rounds: each step feeds queued alarms to processAlarms in batches, sends
// uncorrelated ones to the output and ticks nextTime when the second changes. A round can be run
// directly through step or repeatedly by the thread that start creates; stepMutex_ keeps rounds
// from overlapping.
CCorrelateTask::CCorrelateTask(long engineId, std::function<void(const AlmList&)> processAlarms,
                               std::function<void(long)> nextTime, std::size_t batchSize)
    : engineId_(engineId),
      processAlarms_(std::move(processAlarms)),
      nextTime_(std::move(nextTime)),
      batchSize_(std::max<std::size_t>(batchSize, 1)),
      // The engine's clock starts with the task: the first tick is due when the second changes.
      lastNextTimeSecond_(HostClock::instance().nowSeconds()) {}

CCorrelateTask::~CCorrelateTask() { stop(); }

std::size_t CCorrelateTask::step() {
  std::lock_guard<std::mutex> lock(stepMutex_);
  steps_.fetch_add(1);
  CCorrelateBuff* const buff = CCorrelateBuff::Instance(engineId_);
  if (buff == nullptr) return 0;

  // Only what was queued when the round began: a producer that never pauses
  // must not keep the clock from moving.
  std::size_t due = buff->inCount();
  std::size_t done = 0;
  while (due > 0) {
    AlmList batch;
    const std::size_t taken = buff->takeInRecords(batch, std::min(due, batchSize_));
    if (taken == 0) break;
    due -= taken;
    if (processAlarms_) processAlarms_(batch);
    done += taken;
  }
  processed_.fetch_add(done);

  AlmList noCor;
  if (buff->takeNoCorRecords(noCor) > 0) CCorrelateBuff::AddOutRecords(std::move(noCor));

  const std::int64_t second = HostClock::instance().nowSeconds();
  if (second != lastNextTimeSecond_) {
    lastNextTimeSecond_ = second;
    nextTimeCalls_.fetch_add(1);
    if (nextTime_) nextTime_(0);
  }
  return done;
}

void CCorrelateTask::start(std::chrono::milliseconds period) {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopRequested_ = false;
  }
  thread_ = std::thread([this, period] { run(period); });
}

void CCorrelateTask::stop() {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  // controlMutex_ is held during the join, so the callbacks must not call start, stop or isRunning
  // from the task's thread.
  thread_.join();
}

bool CCorrelateTask::isRunning() const {
  std::lock_guard<std::mutex> control(controlMutex_);
  return thread_.joinable();
}

void CCorrelateTask::run(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  while (!stopRequested_) {
    // Released during the round so that stop can set its flag meanwhile; the predicate below then
    // sees it without waiting out the period.
    lock.unlock();
    step();
    lock.lock();
    wake_.wait_for(lock, period, [this] { return stopRequested_; });
  }
}

}  // namespace Korvufm
