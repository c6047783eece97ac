// WorkerStatus: the status line as JSON.
#include "serve/WorkerStatus.h"

#include <nlohmann/json.hpp>

namespace fmcorr {

const std::vector<double>& WorkerStatus::latencyBounds() {
  static const std::vector<double> bounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                             1,     2.5,    5,     10,   30,    60,   120, 300};
  return bounds;
}

std::string WorkerStatus::toJson() const {
  nlohmann::ordered_json line;
  line["partition"] = partition;
  line["state"] = state;
  line["alarms_in"] = alarmsIn;
  line["records_out"] = recordsOut;
  line["masked"] = masked;
  line["discarded"] = discarded;
  line["acked"] = acked;
  line["facts"] = factsPerEngine;
  line["lag"] = lag;
  line["rebuilds"] = rebuilds;
  line["last_rebuild_seconds"] = lastRebuildSeconds;
  line["last_rebuild_alarms"] = lastRebuildAlarms;
  line["rule_reloads"] = ruleReloads;
  line["latency_counts"] = latencyCounts;
  line["latency_sum_seconds"] = latencySumSeconds;
  return line.dump();
}

bool WorkerStatus::fromJson(const std::string& text, WorkerStatus& status, std::string& error) {
  try {
    const nlohmann::json line = nlohmann::json::parse(text);
    WorkerStatus read;
    read.partition = line.at("partition").get<int>();
    read.state = line.at("state").get<std::string>();
    read.alarmsIn = line.at("alarms_in").get<std::int64_t>();
    read.recordsOut = line.at("records_out").get<std::int64_t>();
    read.masked = line.at("masked").get<std::int64_t>();
    read.discarded = line.at("discarded").get<std::int64_t>();
    read.acked = line.at("acked").get<std::int64_t>();
    read.factsPerEngine = line.at("facts").get<std::vector<std::int64_t>>();
    read.lag = line.at("lag").get<std::int64_t>();
    read.rebuilds = line.at("rebuilds").get<std::int64_t>();
    read.lastRebuildSeconds = line.at("last_rebuild_seconds").get<double>();
    read.lastRebuildAlarms = line.at("last_rebuild_alarms").get<std::int64_t>();
    read.ruleReloads = line.at("rule_reloads").get<std::int64_t>();
    read.latencyCounts = line.at("latency_counts").get<std::vector<std::int64_t>>();
    read.latencySumSeconds = line.at("latency_sum_seconds").get<double>();
    if (read.latencyCounts.size() != latencyBounds().size() + 1) {
      error = "latency_counts: " + std::to_string(latencyBounds().size() + 1) + " counts expected";
      return false;
    }
    status = std::move(read);
    return true;
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace fmcorr
