// Rebuilds what a partition's engines held when its last worker stopped:
// reads the partition's stretch of the alarm log from the oldest alarm not
// acknowledged, back by the longest rule period, up to the stream's last
// message at start, and runs it through the engines on the manual clock, one
// clock second at a time, each alarm arriving at its own timestamp as the
// worker's clock reads it, as it arrived live. Alarms at or below the
// acknowledgement floor are fed only for what they hold: their records are
// dropped (the book does not wait for them). The others are noted in the
// book, so that the durable consumer's later delivery is only acknowledged.
// Runs on the worker's main thread before the engines' tasks start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "serve/AckBook.h"
#include "serve/RecordOutput.h"
#include "serve/WorkerClock.h"
#include "serve/WorkerEngines.h"
#include "stream/NatsConnection.h"

namespace fmcorr {

class LogRebuild {
 public:
  // `progress` is called about once a second while it runs.
  LogRebuild(const NatsConnection& nats, int partition, int partitions, WorkerEngines& engines,
             WorkerClock& clock, AckBook& book, RecordOutput& output, std::function<void()> progress);

  // Leaves the host clock at the rebuild's last reading (at the worker
  // clock's now when there was nothing to rebuild) and the engines' tasks
  // made. False with `error` on a failure of the engines' output; NATS away
  // is waited for; `stopped` ends it early.
  bool run(std::uint64_t ackFloor, std::uint64_t lastSeq, const std::function<bool()>& stopped,
           std::string& error);

  std::int64_t alarms() const { return alarms_; }      // alarms replayed
  std::int64_t badLines() const { return badLines_; }  // lines skipped (they are acknowledged live)
  double seconds() const { return seconds_; }

 private:
  bool moveClockTo(std::int64_t millis, std::string& error);
  bool stepAndCollect(std::string& error);
  // Stores the queued correlation IDs and ages the table, once.
  void storeIds();
  void tellProgress();

  const NatsConnection& nats_;
  const int partition_;
  const int partitions_;
  WorkerEngines& engines_;
  WorkerClock& clock_;
  AckBook& book_;
  RecordOutput& output_;
  std::function<void()> progress_;
  std::chrono::steady_clock::time_point lastProgress_;
  std::chrono::steady_clock::time_point lastStore_ = std::chrono::steady_clock::now();
  std::int64_t alarms_ = 0;
  std::int64_t badLines_ = 0;
  double seconds_ = 0;
};

}  // namespace fmcorr
