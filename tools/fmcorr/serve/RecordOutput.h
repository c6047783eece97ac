// The output of a partition's engines: what they handed back since the last
// collection, given its correlation IDs through the product entry (function
// type 2, as the FM server does), each record made into the line `replay`
// writes, and each discarded alarm into replay's discard line; then handed
// to the publisher under its message ID, for the alarm the book says is
// waiting for it. Records of an alarm the book does not wait for (one
// acknowledged before a restart, replayed only to rebuild what it held) are
// dropped. In a rebuild the rebuild's thread collects after each step; live,
// the output's own thread collects every millisecond or so.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "serve/AckBook.h"
#include "serve/FiringLog.h"
#include "serve/ResultPublisher.h"

namespace fmcorr {

class RecordOutput {
 public:
  RecordOutput(FiringLog& firings, AckBook& book, ResultPublisher& publisher)
      : firings_(firings), book_(book), publisher_(publisher) {}
  ~RecordOutput();  // stops the thread
  RecordOutput(const RecordOutput&) = delete;
  RecordOutput& operator=(const RecordOutput&) = delete;

  // One collection; false with `error` when the product entry failed (the
  // current-alarm store could not be written).
  bool collect(std::string& error);
  // Collects on a thread of its own until stopped; a failure sets failed().
  void start();
  void stop();
  bool failed() const { return failed_.load(); }
  const std::string& failure() const { return failure_; }  // once failed()

  // Records dropped as acknowledged before (rebuild), and records of no alarm fed.
  std::int64_t dropped() const { return dropped_.load(); }

 private:
  bool collect(bool& none, std::string& error);

  FiringLog& firings_;
  AckBook& book_;
  ResultPublisher& publisher_;
  std::atomic<std::int64_t> dropped_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::string failure_;
  std::thread thread_;
};

}  // namespace fmcorr
