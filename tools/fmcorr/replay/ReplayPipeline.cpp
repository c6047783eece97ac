// The reader and the writer of a replay, and the queues between them and the
// correlation thread.
#include "replay/ReplayPipeline.h"

#include <pthread.h>

#include <exception>
#include <utility>

namespace fmcorr {

ReplayPipeline::ReplayPipeline(AlarmFile& alarms, std::ostream& out, StageTimes& times, bool threaded)
    : alarms_(alarms), out_(out), lines_(out), times_(times), threaded_(threaded) {}

ReplayPipeline::~ReplayPipeline() { stop(); }

// Without threads nothing is started: next then reads and write then writes on the caller's
// thread.
void ReplayPipeline::start() {
  if (!threaded_) return;
  // Named, so that top and perf tell the stages apart.
  reader_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "fmcorr-read");
    readAll();
  });
  writer_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "fmcorr-write");
    writeAll();
  });
}

bool ReplayPipeline::readChunk(std::vector<RecordedAlarm>& chunk) {
  StageTimer timer(times_, Stage::kRead);
  chunk.clear();
  chunk.reserve(kChunkAlarms);
  RecordedAlarm alarm;
  alarm.alarm = records_.take();
  // The size is tested first, because an alarm read when the chunk is already full would be lost.
  // Each alarm moved into the chunk takes its record along, so another is taken from the pool for
  // the next read.
  while (chunk.size() < kChunkAlarms && alarms_.next(alarm)) {
    chunk.push_back(std::move(alarm));
    alarm.alarm = records_.take();
  }
  return !chunk.empty();
}

void ReplayPipeline::readAll() {
  try {
    std::vector<RecordedAlarm> chunk;
    // An empty chunk means the end of the alarms. A failed push means that stop has closed the
    // queue, and reading ends early.
    while (readChunk(chunk) && alarmQueue_.push(std::move(chunk))) {
      if (!emptiedChunks_.tryPop(chunk)) chunk = {};
    }
    readProblem_ = alarms_.readProblem();
  } catch (const std::exception& failure) {
    readProblem_ = alarms_.name() + ": cannot be read again (" + failure.what() + ")";
  }
  alarmQueue_.close();  // after readProblem_: the end tells the correlation thread
}

bool ReplayPipeline::next(RecordedAlarm& alarm) {
  // Alarms are served one by one from the current chunk, and another is fetched once all are
  // taken. readEnded_ makes the end final, so later calls do not touch the queue or the file
  // again.
  if (taken_ == chunk_.size()) {
    if (readEnded_) return false;
    chunk_.clear();
    // The capacity test keeps a chunk that never had any room from being offered to the reader for
    // reuse.
    if (threaded_ && chunk_.capacity() > 0) emptiedChunks_.tryPush(std::move(chunk_));
    chunk_ = {};
    taken_ = 0;
    const bool more = threaded_ ? alarmQueue_.pop(chunk_) : readChunk(chunk_);
    if (!more || chunk_.empty()) {
      readEnded_ = true;
      // With threads, the reader has set this before closing the queue.
      if (!threaded_) readProblem_ = alarms_.readProblem();
      return false;
    }
  }
  alarm = std::move(chunk_[taken_++]);
  return true;
}

bool ReplayPipeline::writeBatch(const ResultBatch& batch) {
  StageTimer timer(times_, Stage::kWrite);  // the writer's side: what it is told, then the lines
  if (beforeWrite_) beforeWrite_(batch);
  for (const ResultItem& item : batch) {
    if (item.record) {
      lines_.record(*item.record, item.atMillis, item.rules);
    } else {
      lines_.discarded(item.csn, item.atMillis, item.rules);
    }
  }
  // Lines may still sit in the buffer of lines_, so true means only that no failure has shown yet.
  // The flush at the end settles it.
  return static_cast<bool>(out_);
}

// The records to their pool, here, and the rest of the batch, its buffers
// with it, to the correlation thread that made them.
void ReplayPipeline::giveBack(ResultBatch& batch) {
  for (ResultItem& item : batch) item.record = Korvufm::AlmHandle();
  // Giving back only saves allocations, so a batch that finds no place is dropped.
  if (!writtenBatches_.tryPush(std::move(batch))) batch.clear();
  batch = {};
}

void ReplayPipeline::writeAll() {
  bool written = true;
  try {
    for (ResultBatch batch; written && resultQueue_.pop(batch);) {
      written = writeBatch(batch);
      giveBack(batch);
    }
    if (written) {
      lines_.flush();
      written = static_cast<bool>(out_);
    }
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    // The flag is set before the queue closes, so a hand-over that fails because of the closing
    // finds it set already.
    writeFailed_ = true;
    resultQueue_.close();  // the correlation thread's next hand-over fails
  }
}

void ReplayPipeline::handOver() {
  if (gathered_.empty()) return;
  if (!resultQueue_.push(std::move(gathered_))) writeFailed_ = true;
  gathered_ = {};
}

// With threads, true says only that no failure is known so far; finish gives the final answer. The
// caller's batch comes back empty unless an earlier failure was already known.
bool ReplayPipeline::write(ResultBatch& batch) {
  if (writeFailed_) return false;
  if (!threaded_) {
    const bool written = writeBatch(batch);
    batch.clear();
    if (!written) writeFailed_ = true;
    return written;
  }
  // Room is taken over from a written batch only when gathered_ has none. That batch still carries
  // its old items, hence the clear.
  if (gathered_.empty() && gathered_.capacity() == 0 && writtenBatches_.tryPop(gathered_)) gathered_.clear();
  for (ResultItem& item : batch) gathered_.push_back(std::move(item));
  batch.clear();
  // Tested after a whole batch is added, so a hand-over can exceed the limit: with a limit of 100,
  // batches of 60 and 50 go over as one of 110.
  if (gathered_.size() >= kBatchResults) handOver();
  return !writeFailed_;
}

// stop joins the writer first, so the answer covers the last flush too.
bool ReplayPipeline::finish() {
  stop();
  return !writeFailed_;
}

// Runs once, whether finish or the destructor comes first.
void ReplayPipeline::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (!threaded_) {
    if (!writeFailed_) {
      lines_.flush();
      if (!out_) writeFailed_ = true;
    }
    return;
  }
  // Closing the queue releases a reader waiting to push when the replay ends early; otherwise the
  // join could wait forever.
  alarmQueue_.close();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) {
    // The remaining results go over before the queue closes, since a push after that fails. The
    // closing ends the writer's loop, and the join waits for its final flush.
    handOver();
    resultQueue_.close();
    writer_.join();
  }
}

}  // namespace fmcorr
