// Per-batch latency and the busiest second.
#include "replay/BatchLatency.h"

#include <algorithm>

namespace fmcorr {

namespace {

// The nearest rank: the smallest value that at least `percent` percent of
// the values do not exceed. `values` is not empty; its order changes.
BatchLatency::Clock::duration nearestRank(std::vector<BatchLatency::Clock::duration>& values, int percent) {
  // Rounds up without floating point: for 150 values, the 99th percentile is (14850 + 99) / 100 =
  // 149, index 148.
  const std::size_t rank = (values.size() * static_cast<std::size_t>(percent) + 99) / 100;
  // A rank of 0 is raised to 1, so the index cannot fall below the start.
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(rank, 1) - 1);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

bool busier(const BatchLatency::BusiestSecond& a, const BatchLatency::BusiestSecond& b) {
  // Strictly more alarms are needed, so the earlier second keeps a tie. A second of -1 holds no
  // batch and never wins.
  return a.second >= 0 && (b.second < 0 || a.alarms > b.alarms);
}

}  // namespace

void BatchLatency::entered(std::int64_t second, std::size_t alarms, Clock::time_point at) {
  // A new second closes the one before. Batches of one second have to come in a row, since a
  // second that returns would be counted afresh.
  if (second != current_.figures.second) {
    if (busier(current_.figures, busiest_)) busiest_ = current_.figures;
    current_ = Second{BusiestSecond{second, 0, 0, {}}, at};
  }
  current_.figures.alarms += alarms;
  ++current_.figures.batches;
  enteredAt_ = at;
  waiting_ = true;
}

void BatchLatency::handedBack(Clock::time_point at) {
  // A hand-back without a batch waiting is ignored, so it adds no latency and does not stretch the
  // second's wall time.
  if (!waiting_) return;
  waiting_ = false;
  latencies_.push_back(at - enteredAt_);
  current_.figures.wall = at - current_.first;
}

BatchLatency::BusiestSecond BatchLatency::busiest() const {
  // The current second has not been compared yet, so it is weighed here without being closed.
  return busier(current_.figures, busiest_) ? current_.figures : busiest_;
}

// Takes a copy because nearestRank reorders the values; the caller's list keeps its order.
BatchLatency::Percentiles BatchLatency::percentilesOf(std::vector<Clock::duration> latencies) {
  Percentiles figures;
  figures.batches = latencies.size();
  if (latencies.empty()) return figures;
  figures.p50 = nearestRank(latencies, 50);
  figures.p99 = nearestRank(latencies, 99);
  figures.max = *std::max_element(latencies.begin(), latencies.end());
  return figures;
}

}  // namespace fmcorr
