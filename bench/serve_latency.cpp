// fmcorr_serve_latency: what a run of `fmcorr serve` did, read back from its
// two streams. Joins each alarm on FM_ALARMS with the first record of its CSN
// on FM_RESULTS by their JetStream timestamps, and prints the throughput from
// the first alarm published to the last record confirmed, and the latency
// from an alarm's publication to its first record (p50, p99, max). A held
// alarm's latency includes its holding.
//
//   fmcorr_serve_latency --nats URL [--expect N] [--wait SECONDS]
//
// With --expect, it waits (up to --wait, default 120 s) until N distinct
// CSNs have a record before it reads the figures. Exit status 0, 1 when
// NATS fails or fewer records than expected came.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "stream/NatsConnection.h"
#include "stream/StreamLayout.h"

namespace {

using fmcorr::NatsConnection;

struct Stamped {
  long csn = 0;
  std::int64_t nanos = 0;  // the stream's timestamp
};

// Every message of `stream` on `subject` at this moment, with its CSN.
bool readStream(const NatsConnection& nats, const char* stream, const char* subject,
                std::vector<Stamped>& out, std::string& error) {
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = stream;
  options.Ordered = true;
  options.Config.DeliverPolicy = js_DeliverAll;
  natsSubscription* sub = nullptr;
  natsStatus status = js_SubscribeSync(&sub, nats.jetStream(), subject, nullptr, &options, nullptr);
  if (status != NATS_OK) {
    error = std::string(stream) + ": " + fmcorr::natsFailure(status);
    return false;
  }
  for (;;) {
    natsMsg* msg = nullptr;
    status = natsSubscription_NextMsg(&msg, sub, 2000);
    if (status == NATS_TIMEOUT) break;  // nothing on the subject, or its end
    if (status != NATS_OK) {
      error = std::string(stream) + ": " + fmcorr::natsFailure(status);
      natsSubscription_Destroy(sub);
      return false;
    }
    jsMsgMetaData* meta = nullptr;
    std::uint64_t pending = 0;
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
      Stamped stamped;
      stamped.nanos = meta->Timestamp;
      pending = meta->NumPending;
      const auto parsed = nlohmann::json::parse(
          std::string(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))), nullptr,
          false);
      if (parsed.is_object() && parsed.contains("csn")) {
        stamped.csn = parsed["csn"].get<long>();
        out.push_back(stamped);
      }
      jsMsgMetaData_Destroy(meta);
    }
    natsMsg_Destroy(msg);
    if (pending == 0) break;
  }
  natsSubscription_Unsubscribe(sub);
  natsSubscription_Destroy(sub);
  return true;
}

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const std::size_t rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[rank];
}

}  // namespace

int main(int argc, char** argv) {
  std::string url;
  long expect = 0;
  double waitSeconds = 120;
  CLI::App app{"Throughput and publish-to-result latency of a run of fmcorr serve, from its streams"};
  app.add_option("--nats", url, "NATS server")->required();
  app.add_option("--expect", expect, "wait until this many CSNs have a record");
  app.add_option("--wait", waitSeconds, "how long to wait for them, in seconds");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  auto nats = NatsConnection::open(url, "fmcorr-serve-latency", false, error);
  if (!nats) {
    std::cerr << "fmcorr_serve_latency: " << error << "\n";
    return 1;
  }
  std::vector<Stamped> alarms;
  std::vector<Stamped> results;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
  std::unordered_map<long, std::int64_t> firstRecord;
  for (;;) {
    results.clear();
    if (!readStream(*nats, fmcorr::kResultStream, "fm.results.*", results, error)) {
      std::cerr << "fmcorr_serve_latency: " << error << "\n";
      return 1;
    }
    firstRecord.clear();
    for (const Stamped& r : results) firstRecord.emplace(r.csn, r.nanos);  // in stream order: the first
    if (expect <= 0 || static_cast<long>(firstRecord.size()) >= expect ||
        std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (const char* subject : {"fm.alarms.*", "fm.part.*.*"}) {
    if (!readStream(*nats, fmcorr::kAlarmStream, subject, alarms, error)) {
      std::cerr << "fmcorr_serve_latency: " << error << "\n";
      return 1;
    }
  }
  std::vector<double> latencies;
  std::int64_t firstPublished = INT64_MAX;
  std::int64_t lastResult = 0;
  for (const Stamped& a : alarms) {
    firstPublished = std::min(firstPublished, a.nanos);
    const auto found = firstRecord.find(a.csn);
    if (found == firstRecord.end()) continue;
    latencies.push_back(static_cast<double>(found->second - a.nanos) / 1e6);
  }
  for (const Stamped& r : results) lastResult = std::max(lastResult, r.nanos);
  std::sort(latencies.begin(), latencies.end());
  const double seconds = alarms.empty() ? 0 : static_cast<double>(lastResult - firstPublished) / 1e9;
  std::cout << "alarms " << alarms.size() << ", records " << results.size() << " (" << firstRecord.size()
            << " CSNs), first publish to last record " << seconds << " s, "
            << (seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0) << " alarms/s\n";
  std::cout << "publish to first record: p50 " << percentile(latencies, 0.50) << " ms, p99 "
            << percentile(latencies, 0.99) << " ms, max " << (latencies.empty() ? 0 : latencies.back())
            << " ms\n";
  if (expect > 0 && static_cast<long>(firstRecord.size()) < expect) {
    std::cerr << "fmcorr_serve_latency: " << firstRecord.size() << " of " << expect
              << " CSNs have a record\n";
    return 1;
  }
  return 0;
}
