// The status line a worker writes is the one its supervisor reads.
#include <gtest/gtest.h>

#include "serve/WorkerStatus.h"

namespace {

using fmcorr::WorkerStatus;

TEST(WorkerStatus, ALineReadsBackAsWrittenAndAWrongOneIsRefused) {
  WorkerStatus status;
  status.partition = 3;
  status.state = "live";
  status.alarmsIn = 10;
  status.recordsOut = 12;
  status.masked = 4;
  status.discarded = 1;
  status.acked = 9;
  status.factsPerEngine = {5, 0, 2};
  status.lag = 7;
  status.rebuilds = 1;
  status.lastRebuildSeconds = 0.5;
  status.lastRebuildAlarms = 300;
  status.ruleReloads = 2;
  // One slot more than there are bounds is the size the reader accepts here; one slot fewer is
  // refused further down.
  status.latencyCounts.assign(WorkerStatus::latencyBounds().size() + 1, 0);
  status.latencyCounts[2] = 6;
  status.latencySumSeconds = 0.03;
  WorkerStatus read;
  std::string error;
  ASSERT_TRUE(WorkerStatus::fromJson(status.toJson(), read, error)) << error;
  // The two statuses are compared as JSON text, so a field that toJson left out would not be
  // noticed here.
  EXPECT_EQ(read.toJson(), status.toJson());

  for (const char* wrong : {"", "{}", "not json", R"({"partition":1})"})
    EXPECT_FALSE(WorkerStatus::fromJson(wrong, read, error)) << wrong;
  // This is the sole change to a line that just read back, so the refusal must come from the
  // missing count.
  status.latencyCounts.pop_back();
  EXPECT_FALSE(WorkerStatus::fromJson(status.toJson(), read, error));
  EXPECT_NE(error.find("latency_counts"), std::string::npos);
}

}  // namespace
