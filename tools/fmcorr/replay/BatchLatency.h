// How long each batch of alarms takes the correlation thread: from the batch
// entering the product entry to the records it yields being handed to the
// writer, with one clock read at each end. Records an engine holds for a
// rule's period come back at a later clock second by design and are not part
// of any batch's latency. Also the second of arrival that brought the most
// alarms, and the wall time from its first batch entering to its last
// batch's records handed back. Only the correlation thread may call it while
// the replay runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fmcorr {

class BatchLatency {
 public:
  using Clock = std::chrono::steady_clock;

  // p50, p99 and max by nearest rank over `batches` latencies; all zero
  // when there are none.
  struct Percentiles {
    std::size_t batches = 0;
    Clock::duration p50{}, p99{}, max{};
  };
  // The second of arrival with the most alarms (the earliest of equals).
  struct BusiestSecond {
    std::int64_t second = -1;  // -1: no batch yet
    std::size_t alarms = 0;
    std::size_t batches = 0;
    Clock::duration wall{};  // first batch entering to last batch handed back
  };

  // A batch of `alarms` alarms of the arrival second `second` enters the
  // product entry now (or at `at`).
  void entered(std::int64_t second, std::size_t alarms) { entered(second, alarms, Clock::now()); }
  void entered(std::int64_t second, std::size_t alarms, Clock::time_point at);
  // The records of the batch that entered last have been handed back.
  void handedBack() { handedBack(Clock::now()); }
  void handedBack(Clock::time_point at);

  Percentiles percentiles() const { return percentilesOf(latencies_); }
  BusiestSecond busiest() const;

  // The percentiles of any set of latencies, in any order.
  static Percentiles percentilesOf(std::vector<Clock::duration> latencies);

 private:
  struct Second {
    BusiestSecond figures;
    Clock::time_point first;
  };

  std::vector<Clock::duration> latencies_;  // one a batch: about 0.1 bytes an alarm
  Clock::time_point enteredAt_;
  bool waiting_ = false;   // a batch entered and not yet handed back
  Second current_;         // the second of the batches now coming in
  BusiestSecond busiest_;  // of the seconds before it
};

}  // namespace fmcorr
