// Which alarms of a partition have been fed to the engines, which records
// each is waiting for, and when it may be acknowledged on the alarm stream:
// once every record made for it is confirmed by the results stream, and only
// through the delivery the durable consumer handed over (an alarm fed in a
// rebuild is acknowledged when the consumer delivers it again). Alarms are
// known by their stream sequence, so that a redelivery is never fed twice.
// Thread-safe: the consumer, the output and the publisher's confirmations
// call it from their own threads.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "serve/WorkerStatus.h"

namespace fmcorr {

class AckBook {
 public:
  AckBook();
  ~AckBook();  // the deliveries still held are destroyed, not acknowledged
  AckBook(const AckBook&) = delete;
  AckBook& operator=(const AckBook&) = delete;

  // A delivery of the alarm at `seq` from the durable consumer. True when the
  // alarm is already known (fed before, in this run or its rebuild): the
  // book takes `msg` and acknowledges it once the alarm's records are
  // confirmed, at once when they are. False: a new alarm, `msg` still the
  // caller's, to be fed and noted with fed().
  bool delivered(std::uint64_t seq, natsMsg* msg);
  // The alarm at `seq` (`csn`, stamped `stampNanos`) is fed to the engines;
  // `msg` (null for one read in a rebuild) is the book's from now on.
  void fed(std::uint64_t seq, long csn, std::int64_t stampNanos, natsMsg* msg);
  // The records of the oldest fed alarm with `csn` whose records were not
  // yet counted: `records` of them are to be confirmed. False when no alarm
  // waits for them (an alarm acknowledged before a restart, replayed only to
  // rebuild what it held): its records are not published again. `seq` tells
  // the alarm to confirmed().
  bool expect(long csn, int records, std::uint64_t& seq);
  // One record of the alarm at `seq` is confirmed by the results stream.
  void confirmed(std::uint64_t seq, bool masked, bool discard);
  // The durable consumer's acknowledgement floor: no alarm at or below it is
  // delivered again, so the book forgets those it has acknowledged.
  void forgetUpTo(std::uint64_t floor);

  // Alarms whose records are still awaited.
  std::int64_t held() const;
  // The counters of the status line (records out, masked, discarded, acked,
  // latency).
  void fillStatus(WorkerStatus& status) const;

 private:
  struct Alarm {
    long csn = 0;
    std::int64_t stampNanos = 0;
    natsMsg* msg = nullptr;
    int outstanding = 0;
    bool recordsKnown = false;
    bool done = false;
  };
  void acknowledge(Alarm& alarm);

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Alarm> alarms_;
  std::unordered_map<long, std::deque<std::uint64_t>> awaiting_;  // by CSN, fed and not yet handed back
  std::int64_t held_ = 0;
  std::int64_t recordsOut_ = 0;
  std::int64_t masked_ = 0;
  std::int64_t discarded_ = 0;
  std::int64_t acked_ = 0;
  std::vector<std::int64_t> latencyCounts_;
  double latencySumSeconds_ = 0;
};

}  // namespace fmcorr
