// What /healthz says of each state of the partitions held, and the latency
// histogram made cumulative from a status line's counts.
#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <sstream>

#include "serve/ServeMetrics.h"

namespace {

using namespace fmcorr;

TEST(ServeMetrics, HealthyOnlyConnectedWithEveryWorkerLiveOrRebuilding) {
  const struct {
    bool connected;
    std::vector<std::string> states;
    bool healthy;
    std::string reason;
  } cases[] = {
      {true, {}, true, ""},
      {true, {"live", "rebuilding"}, true, ""},
      {false, {"live"}, false, "not connected to NATS"},
      {true, {"live", "starting"}, false, "partition 1: starting"},
      {true, {"restarting"}, false, "partition 0: restarting"},
      {true, {"live", "live", "stopping"}, false, "partition 2: stopping"},
  };
  for (const auto& c : cases) {
    ServeSnapshot snapshot;
    snapshot.natsConnected = c.connected;
    for (std::size_t i = 0; i < c.states.size(); ++i)
      snapshot.owned.push_back({static_cast<int>(i), c.states[i], std::nullopt});
    ServeMetrics metrics;
    metrics.update(snapshot);
    std::string reason;
    EXPECT_EQ(metrics.healthy(reason), c.healthy) << c.reason;
    if (!c.healthy) {
      EXPECT_EQ(reason, c.reason);
    }
  }
}

TEST(ServeMetrics, TheLatencyHistogramIsCumulativeUpToInfinity) {
  WorkerStatus status;
  status.partition = 3;
  status.state = "live";
  status.latencyCounts.assign(WorkerStatus::latencyBounds().size() + 1, 0);
  status.latencyCounts[0] = 2;  // up to 1 ms
  status.latencyCounts[2] = 3;  // up to 5 ms
  status.latencyCounts.back() = 1;
  status.latencySumSeconds = 301.5;
  ServeSnapshot snapshot;
  snapshot.natsConnected = true;
  snapshot.owned.push_back({3, "live", status});
  snapshot.owned.push_back({1, "starting", std::nullopt});  // no figures yet
  ServeMetrics metrics;
  metrics.update(snapshot);
  std::ostringstream text;
  prometheus::TextSerializer().Serialize(text, metrics.Collect());
  const std::string shown = text.str();
  for (const char* line : {
           "fmcorr_result_latency_seconds_bucket{partition=\"3\",le=\"0.001\"} 2\n",
           "fmcorr_result_latency_seconds_bucket{partition=\"3\",le=\"0.0025\"} 2\n",
           "fmcorr_result_latency_seconds_bucket{partition=\"3\",le=\"0.005\"} 5\n",
           "fmcorr_result_latency_seconds_bucket{partition=\"3\",le=\"300\"} 5\n",
           "fmcorr_result_latency_seconds_bucket{partition=\"3\",le=\"+Inf\"} 6\n",
           "fmcorr_result_latency_seconds_count{partition=\"3\"} 6\n",
           "fmcorr_result_latency_seconds_sum{partition=\"3\"} 301.5\n",
           "fmcorr_partitions_owned 2\n",
       })
    EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
  EXPECT_EQ(shown.find("partition=\"1\""), std::string::npos) << shown;
}

}  // namespace
