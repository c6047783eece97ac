// The acknowledgement book of a partition.
#include "serve/AckBook.h"

#include <algorithm>

#include "serve/WorkerClock.h"

namespace fmcorr {

// One bucket more than there are bounds, for latencies above the last bound.
AckBook::AckBook() : latencyCounts_(WorkerStatus::latencyBounds().size() + 1, 0) {}

AckBook::~AckBook() {
  // Messages still held are released without an acknowledgement.
  for (auto& [seq, alarm] : alarms_) natsMsg_Destroy(alarm.msg);
}

// True means the book has taken the message over. On false the sequence is unknown and the message
// stays the caller's, to be handed in with fed().
bool AckBook::delivered(std::uint64_t seq, natsMsg* msg) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = alarms_.find(seq);
  if (found == alarms_.end()) return false;
  Alarm& alarm = found->second;
  natsMsg_Destroy(alarm.msg);  // an earlier delivery of the same alarm
  alarm.msg = msg;
  if (alarm.done) acknowledge(alarm);
  return true;
}

void AckBook::fed(std::uint64_t seq, long csn, std::int64_t stampNanos, natsMsg* msg) {
  std::lock_guard<std::mutex> lock(mutex_);
  Alarm& alarm = alarms_[seq];
  alarm.csn = csn;
  alarm.stampNanos = stampNanos;
  alarm.msg = msg;
  // Queued per CSN, because expect() knows only the CSN and must find the sequence again.
  awaiting_[csn].push_back(seq);
  ++held_;
}

bool AckBook::expect(long csn, int records, std::uint64_t& seq) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto waiting = awaiting_.find(csn);
  if (waiting == awaiting_.end()) return false;
  // The oldest alarm of a CSN goes first: with sequences 10 and 12 fed under one CSN, the first
  // call gives 10 and the second 12. Emptied queues are erased, so front() always has an element.
  seq = waiting->second.front();
  waiting->second.pop_front();
  if (waiting->second.empty()) awaiting_.erase(waiting);
  Alarm& alarm = alarms_[seq];
  alarm.outstanding += records;
  alarm.recordsKnown = true;
  return true;
}

void AckBook::confirmed(std::uint64_t seq, bool masked, bool discard) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the lookup, so a record whose alarm is no longer in the book still shows in the
  // totals.
  ++recordsOut_;
  if (masked) ++masked_;
  if (discard) ++discarded_;
  auto found = alarms_.find(seq);
  if (found == alarms_.end()) return;
  Alarm& alarm = found->second;
  const double seconds = static_cast<double>(wallNanosNow() - alarm.stampNanos) / 1e9;
  const auto& bounds = WorkerStatus::latencyBounds();
  // Finds the first bound not below the latency. With bounds 1 and 5, a latency of 1 falls in
  // bucket 0, 3 in bucket 1 and 9 in bucket 2.
  const auto bucket = std::lower_bound(bounds.begin(), bounds.end(), seconds) - bounds.begin();
  ++latencyCounts_[static_cast<std::size_t>(bucket)];
  // The wall clock can lie behind the stamp; a negative latency must not lower the sum.
  latencySumSeconds_ += std::max(0.0, seconds);
  // With three records outstanding, the first two return here and the third acknowledges. The done
  // check keeps held_ from being lowered twice for one alarm.
  if (--alarm.outstanding > 0 || alarm.done) return;
  alarm.done = true;
  --held_;
  acknowledge(alarm);
}

// Under the lock. A lost acknowledgement is harmless: the alarm comes again
// and is acknowledged again, never fed again.
void AckBook::acknowledge(Alarm& alarm) {
  if (!alarm.msg) return;
  natsMsg_Ack(alarm.msg, nullptr);
  natsMsg_Destroy(alarm.msg);
  // Cleared so that neither a later delivery nor the destructor destroys the same message again.
  alarm.msg = nullptr;
  ++acked_;
}

void AckBook::forgetUpTo(std::uint64_t floor) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto alarm = alarms_.begin(); alarm != alarms_.end() && alarm->first <= floor;) {
    // An unfinished alarm is stepped over and kept, even below the floor. Once a finished one is
    // erased, delivered() answers false for its sequence.
    if (!alarm->second.done) {
      ++alarm;
      continue;
    }
    natsMsg_Destroy(alarm->second.msg);
    alarm = alarms_.erase(alarm);
  }
}

std::int64_t AckBook::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

void AckBook::fillStatus(WorkerStatus& status) const {
  // All figures are copied under one lock, so they belong to the same moment.
  std::lock_guard<std::mutex> lock(mutex_);
  status.recordsOut = recordsOut_;
  status.masked = masked_;
  status.discarded = discarded_;
  status.acked = acked_;
  status.latencyCounts = latencyCounts_;
  status.latencySumSeconds = latencySumSeconds_;
}

}  // namespace fmcorr
