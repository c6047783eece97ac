// The batches' latency figures: nearest-rank percentiles over tables of
// cases, and the busiest second of arrival as the replay loop reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "replay/BatchLatency.h"

namespace {

using fmcorr::BatchLatency;
using Micros = std::chrono::microseconds;

std::vector<BatchLatency::Clock::duration> micros(std::initializer_list<long> values) {
  std::vector<BatchLatency::Clock::duration> out;
  for (long value : values) out.push_back(Micros(value));
  return out;
}

// 1..n microseconds, shuffled: the order must not matter.
std::vector<BatchLatency::Clock::duration> oneTo(long n) {
  std::vector<BatchLatency::Clock::duration> out;
  for (long value = 1; value <= n; ++value) out.push_back(Micros(value));
  std::shuffle(out.begin(), out.end(), std::mt19937(7));
  return out;
}

TEST(BatchLatency, PercentilesByNearestRank) {
  const struct {
    const char* name;
    std::vector<BatchLatency::Clock::duration> latencies;
    std::size_t batches;
    long p50, p99, max;
  } cases[] = {
      {"empty", {}, 0, 0, 0, 0},
      {"one batch", micros({420}), 1, 420, 420, 420},
      {"two batches", micros({900, 100}), 2, 100, 900, 900},
      {"100 batches: p99 is the second largest", oneTo(100), 100, 50, 99, 100},
      {"1,000 batches", oneTo(1000), 1000, 500, 990, 1000},
      {"1,001 batches: ranks round up", oneTo(1001), 1001, 501, 991, 1001},
      {"ties", micros({5, 5, 5, 5, 7, 7, 7, 7, 7, 9}), 10, 7, 9, 9},
      {"all equal", micros({3, 3, 3}), 3, 3, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchLatency::Percentiles figures = BatchLatency::percentilesOf(c.latencies);
    EXPECT_EQ(figures.batches, c.batches);
    EXPECT_EQ(figures.p50, Micros(c.p50));
    EXPECT_EQ(figures.p99, Micros(c.p99));
    EXPECT_EQ(figures.max, Micros(c.max));
  }
}

// Each batch's latency runs from its entering to its hand-back; the busiest
// second spans its first batch entering to its last batch handed back.
TEST(BatchLatency, BatchesAndTheBusiestSecond) {
  BatchLatency latency;
  EXPECT_EQ(latency.percentiles().batches, 0u);
  EXPECT_EQ(latency.busiest().second, -1);
  const BatchLatency::Clock::time_point t0{};
  const struct {
    std::int64_t second;
    std::size_t alarms;
    long enteredUs, backUs;
  } batches[] = {
      {10, 100, 0, 300},    {10, 20, 400, 500},     // second 10: 120 alarms
      {11, 100, 600, 700},  {11, 100, 800, 1000},   // second 11: 250 alarms, 600 us
      {11, 50, 1100, 1200}, {12, 250, 1300, 1400},  // second 12 as many as 11: not busier
  };
  for (const auto& b : batches) {
    latency.entered(b.second, b.alarms, t0 + Micros(b.enteredUs));
    latency.handedBack(t0 + Micros(b.backUs));
  }
  latency.handedBack(t0 + Micros(5000));  // nothing waits: ignored
  const BatchLatency::Percentiles figures = latency.percentiles();
  EXPECT_EQ(figures.batches, 6u);
  EXPECT_EQ(figures.p50, Micros(100));
  EXPECT_EQ(figures.max, Micros(300));
  const BatchLatency::BusiestSecond busiest = latency.busiest();
  EXPECT_EQ(busiest.second, 11);
  EXPECT_EQ(busiest.alarms, 250u);
  EXPECT_EQ(busiest.batches, 3u);
  EXPECT_EQ(busiest.wall, Micros(600));

  // The second still coming in counts once it is the busiest.
  latency.entered(13, 400, t0 + Micros(2000));
  latency.handedBack(t0 + Micros(2100));
  EXPECT_EQ(latency.busiest().second, 13);
  EXPECT_EQ(latency.busiest().wall, Micros(100));
}

}  // namespace
