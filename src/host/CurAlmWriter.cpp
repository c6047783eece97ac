// The write-behind thread of a current-alarm store.
#include "host/CurAlmWriter.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace Korvufm {

namespace {

// A commit costs more than the rows it carries: with fewer rows queued than a
// full transaction, the thread waits this long for more before it writes.
constexpr std::chrono::milliseconds kGatherFor{50};

}  // namespace

CurAlmWriter::CurAlmWriter(CurAlmTable& table, std::size_t bound)
    : table_(table), bound_(std::max<std::size_t>(bound, 1)), thread_([this] { run(); }) {}

CurAlmWriter::~CurAlmWriter() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    batches_.clear();
    frontTaken_ = 0;
    queued_ = 0;
  }
  work_.notify_all();
  thread_.join();
}

void CurAlmWriter::push(std::vector<CurAlmRow>&& rows) {
  if (rows.empty()) return;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue takes any batch, so a batch longer than the bound still goes.
    room_.wait(lock, [&] { return queued_ == 0 || queued_ + rows.size() <= bound_; });
    // The thread waits for a first row, then for a transaction's worth (or
    // its time): only those wake it, not every batch between.
    const std::size_t before = queued_;
    queued_ += rows.size();
    pushed_ += rows.size();
    batches_.push_back(std::move(rows));
    wake = before == 0 || (before < kRowsPerTransaction && queued_ >= kRowsPerTransaction);
  }
  if (wake) work_.notify_one();
}

void CurAlmWriter::waitWritten() {
  std::unique_lock<std::mutex> lock(mutex_);
  const unsigned long long target = pushed_;
  if (settled_ >= target) return;
  ++flushWaiters_;
  work_.notify_one();
  written_.wait(lock, [&] { return settled_ >= target; });
  --flushWaiters_;
}

long CurAlmWriter::takeFailure(std::string& text, std::optional<Korvufmdb::DbFailure>& cause) {
  std::lock_guard<std::mutex> guard(mutex_);
  const long failure = failure_;
  text = std::move(failureText_);
  cause = std::move(failureCause_);
  failure_ = 0;
  failureText_.clear();
  failureCause_.reset();
  return failure;
}

void CurAlmWriter::setBound(std::size_t rows) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    bound_ = std::max<std::size_t>(rows, 1);
  }
  room_.notify_all();
}

void CurAlmWriter::run() {
  ::pthread_setname_np(::pthread_self(), "curalm-writer");  // for top and perf
  std::vector<CurAlmRow> rows;
  rows.reserve(kRowsPerTransaction);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || queued_ != 0; });
    work_.wait_for(lock, kGatherFor,
                   [this] { return stopping_ || flushWaiters_ > 0 || queued_ >= kRowsPerTransaction; });
    if (stopping_) return;
    const std::size_t take = std::min(queued_, kRowsPerTransaction);
    while (rows.size() < take) {
      std::vector<CurAlmRow>& front = batches_.front();
      const std::size_t n = std::min(front.size() - frontTaken_, take - rows.size());
      const auto begin = front.begin() + static_cast<std::ptrdiff_t>(frontTaken_);
      rows.insert(rows.end(), std::make_move_iterator(begin),
                  std::make_move_iterator(begin + static_cast<std::ptrdiff_t>(n)));
      frontTaken_ += n;
      if (frontTaken_ == front.size()) {
        batches_.pop_front();
        frontTaken_ = 0;
      }
    }
    queued_ -= take;
    room_.notify_all();

    lock.unlock();
    std::string failureText;
    std::optional<Korvufmdb::DbFailure> failure;
    const long result = table_.write(rows, failureText, failure);
    rows.clear();
    lock.lock();

    settled_ += take;
    if (result != CurAlmTable::kOk && failure_ == 0) {
      failure_ = result;
      failureText_ = std::move(failureText);
      failureCause_ = std::move(failure);
    }
    written_.notify_all();
  }
}

}  // namespace Korvufm
