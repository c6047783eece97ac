// The replay's stages around the correlation: a reader that reads the checked
// alarms again and parses them, and a writer that formats and writes the
// result lines, each on a thread of its own and joined to the correlation
// thread (the caller) by bounded queues, so that the three overlap and the
// results come out in the order the correlation made them. With one thread
// the caller runs the reader and the writer itself, to the same output.
// What crosses threads goes back to the thread that made it, for an allocator
// with arenas per thread (glibc's) to stay fast: the records to the reader's
// pool once their last handle is released, the emptied alarm chunks to the
// reader, the written result batches to the correlation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/AlarmFile.h"
#include "common/BoundedQueue.h"
#include "common/RecordPool.h"
#include "host/AlmRecord.h"
#include "replay/RecordJson.h"
#include "replay/StageTimes.h"

namespace fmcorr {

class ObserverLog;

// One result line to come: a record handed back, or an alarm discarded.
struct ResultItem {
  Korvufm::AlmHandle record;  // null: the alarm with `csn` was discarded
  long csn = 0;
  std::int64_t atMillis = 0;  // clock time it was handed back or discarded
  std::vector<long> rules;    // the rules that fired on it
  // What the observers on the writer's side hear before this result; may be
  // null. Not the result's: its observers own it.
  ObserverLog* heardBefore = nullptr;
};
using ResultBatch = std::vector<ResultItem>;

class ReplayPipeline {
 public:
  // `alarms` checked; the results go to `out`. Stage times go to `times`
  // (read and write, each on the thread that runs it).
  ReplayPipeline(AlarmFile& alarms, std::ostream& out, StageTimes& times, bool threaded);
  ~ReplayPipeline();
  ReplayPipeline(const ReplayPipeline&) = delete;
  ReplayPipeline& operator=(const ReplayPipeline&) = delete;

  // Called with each batch of results before its lines are written, on the
  // thread that writes them; set before start().
  void setBeforeWrite(std::function<void(const ResultBatch&)> beforeWrite) {
    beforeWrite_ = std::move(beforeWrite);
  }
  void start();
  // The next alarm in input order; false at the end (readProblem() tells
  // whether the input could not be read to its end).
  bool next(RecordedAlarm& alarm);
  const std::string& readProblem() const { return readProblem_; }
  // Results of one collection, in order, taken out of `batch`; false once the
  // results can no longer be written.
  bool write(ResultBatch& batch);
  // After the last result: everything written and flushed. False when the
  // results could not be written.
  bool finish();
  // On a failure elsewhere: the reader stops, the writer writes what it was
  // given. Returns when both have ended.
  void stop();

 private:
  static constexpr std::size_t kChunkAlarms = 1024;   // alarms the reader hands over at once
  static constexpr std::size_t kBatchResults = 1024;  // results gathered before the writer gets them

  bool readChunk(std::vector<RecordedAlarm>& chunk);
  bool writeBatch(const ResultBatch& batch);
  void giveBack(ResultBatch& batch);
  void readAll();
  void writeAll();
  void handOver();

  AlarmFile& alarms_;
  std::ostream& out_;
  ResultLines lines_;
  StageTimes& times_;
  const bool threaded_;
  RecordPool records_;  // the reader's
  std::function<void(const ResultBatch&)> beforeWrite_;
  BoundedQueue<std::vector<RecordedAlarm>> alarmQueue_{8};
  BoundedQueue<std::vector<RecordedAlarm>> emptiedChunks_{8};  // back to the reader
  BoundedQueue<ResultBatch> resultQueue_{16};
  BoundedQueue<ResultBatch> writtenBatches_{16};  // back to the correlation thread
  std::thread reader_;
  std::thread writer_;
  std::vector<RecordedAlarm> chunk_;  // the correlation thread's, being taken
  std::size_t taken_ = 0;
  bool readEnded_ = false;
  std::string readProblem_;  // the reader's until it ends
  ResultBatch gathered_;     // the correlation thread's, for the writer
  std::atomic<bool> writeFailed_{false};
  bool stopped_ = false;
};

}  // namespace fmcorr
