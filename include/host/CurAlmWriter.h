// Writes current-alarm rows behind their callers: a bounded queue and one
// thread that drains it into the table, many batches to a transaction.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/CurAlmTable.h"
#include "host/DbLastFailure.h"

namespace Korvufm {

class CurAlmWriter {
 public:
  static constexpr std::size_t kRowsPerTransaction = 4096;

  // Starts the thread; `bound` is the most rows queued (at least one batch is
  // always taken, however long).
  CurAlmWriter(CurAlmTable& table, std::size_t bound);
  // Stops the thread after the transaction it is writing; rows still queued
  // are dropped (waitWritten first keeps them).
  ~CurAlmWriter();

  // Queues the rows, in order; blocks while the queue is full.
  void push(std::vector<CurAlmRow>&& rows);
  // Returns once every row pushed before the call has been written or failed.
  void waitWritten();
  // The first failure since the last call (0 for none), its traced text and
  // the database's failure behind it (none when the database was not
  // reached); the failure is forgotten.
  long takeFailure(std::string& text, std::optional<Korvufmdb::DbFailure>& cause);

  void setBound(std::size_t rows);

  CurAlmWriter(const CurAlmWriter&) = delete;
  CurAlmWriter& operator=(const CurAlmWriter&) = delete;

 private:
  void run();

  CurAlmTable& table_;
  std::mutex mutex_;                 // guards every member below
  std::condition_variable work_;     // rows queued, a flush waits, or stopping
  std::condition_variable room_;     // the queue shrank
  std::condition_variable written_;  // a transaction ended
  // The batches as pushed, whole: queueing one moves no row. The thread
  // takes rows from the front, frontTaken_ of the first batch already.
  std::deque<std::vector<CurAlmRow>> batches_;
  std::size_t frontTaken_ = 0;
  std::size_t queued_ = 0;  // rows in batches_ not yet taken
  std::size_t bound_;
  unsigned long long pushed_ = 0;   // rows pushed in all
  unsigned long long settled_ = 0;  // rows written or failed in all
  std::size_t flushWaiters_ = 0;
  bool stopping_ = false;
  long failure_ = 0;
  std::string failureText_;
  std::optional<Korvufmdb::DbFailure> failureCause_;  // met on the thread, handed over by takeFailure
  std::thread thread_;                                // last: starts once the members above are ready
};

}  // namespace Korvufm
