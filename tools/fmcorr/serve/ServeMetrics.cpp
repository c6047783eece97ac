// ServeMetrics: the metric families of the workers' status lines, and the
// HTTP server that answers /metrics and /healthz.
#include "serve/ServeMetrics.h"

#include <CivetServer.h>
#include <prometheus/text_serializer.h>

#include <functional>
#include <limits>
#include <sstream>

namespace fmcorr {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// The family starts with no metrics; the callers fill it. One that gets none is still passed on by
// Collect(), so the set of families doesn't depend on which workers have reported.
MetricFamily family(const char* name, const char* help, MetricType type) {
  MetricFamily made;
  made.name = name;
  made.help = help;
  made.type = type;
  return made;
}

// ClientMetric has a separate member for each metric type, and the serializer reads the one that
// the family's type names. The type given here must therefore be the family's own, or the value is
// printed as 0. Anything but Counter goes to the gauge, so a histogram can't be made this way.
ClientMetric valued(MetricType type, double value, std::vector<ClientMetric::Label> labels) {
  ClientMetric metric;
  metric.label = std::move(labels);
  if (type == MetricType::Counter) {
    metric.counter.value = value;
  } else {
    metric.gauge.value = value;
  }
  return metric;
}

// A family with one metric for each partition that has a status line.
MetricFamily perPartition(const ServeSnapshot& snapshot, const char* name, const char* help, MetricType type,
                          const std::function<double(const WorkerStatus&)>& value) {
  MetricFamily made = family(name, help, type);
  for (const OwnedPartition& owned : snapshot.owned) {
    // A partition whose worker has not reported yet gets no series at all, rather than a 0 that
    // would look like a measured value.
    if (!owned.status) continue;
    made.metric.push_back(
        valued(type, value(*owned.status), {{"partition", std::to_string(owned.partition)}}));
  }
  return made;
}

// Turns the worker's separate bucket counts into the running totals Prometheus expects. With two
// bounds and counts 3, 2, 1 the buckets hold 3, 5 and 6, the last one up to infinity, and the
// sample count is 6. The caller must have checked that owned.status is set, as it is dereferenced
// here without a test.
ClientMetric latencyHistogram(const OwnedPartition& owned) {
  ClientMetric metric;
  metric.label = {{"partition", std::to_string(owned.partition)}};
  const std::vector<double>& bounds = WorkerStatus::latencyBounds();
  const std::vector<std::int64_t>& counts = owned.status->latencyCounts;
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    cumulative += static_cast<std::uint64_t>(counts[i]);
    ClientMetric::Bucket bucket;
    bucket.cumulative_count = cumulative;
    // Counts run in the order of the bounds; a count past the last bound holds the samples above
    // it all.
    bucket.upper_bound = i < bounds.size() ? bounds[i] : std::numeric_limits<double>::infinity();
    metric.histogram.bucket.push_back(bucket);
  }
  // Taken from the same running total, so it equals the last bucket, as the format requires of the
  // infinite one.
  metric.histogram.sample_count = cumulative;
  metric.histogram.sample_sum = owned.status->latencySumSeconds;
  return metric;
}

}  // namespace

// The snapshot is replaced whole under the lock, so a reader sees either the old one or the new
// one, never a mix.
void ServeMetrics::update(ServeSnapshot snapshot) {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot_ = std::move(snapshot);
}

std::vector<MetricFamily> ServeMetrics::Collect() const {
  ServeSnapshot snapshot;
  {
    // Only the copy is made under the lock. The families are built from it afterwards, so a scrape
    // doesn't hold up the supervisor's update() for longer than that, and every family describes
    // the same moment.
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot = snapshot_;
  }
  const MetricType counter = MetricType::Counter;
  const MetricType gauge = MetricType::Gauge;
  std::vector<MetricFamily> families;
  families.push_back(perPartition(snapshot, "fmcorr_alarms_in_total", "Alarms taken from the alarm stream",
                                  counter, [](const WorkerStatus& s) { return s.alarmsIn; }));
  families.push_back(perPartition(snapshot, "fmcorr_records_out_total",
                                  "Records confirmed on the results stream", counter,
                                  [](const WorkerStatus& s) { return s.recordsOut; }));
  families.push_back(perPartition(snapshot, "fmcorr_masked_total", "Records with a root alarm", counter,
                                  [](const WorkerStatus& s) { return s.masked; }));
  families.push_back(perPartition(snapshot, "fmcorr_discarded_total", "Alarms discarded", counter,
                                  [](const WorkerStatus& s) { return s.discarded; }));
  MetricFamily facts = family("fmcorr_facts", "Facts held now, by engine", gauge);
  for (const OwnedPartition& owned : snapshot.owned) {
    if (!owned.status) continue;
    const std::vector<std::int64_t>& perEngine = owned.status->factsPerEngine;
    // The engine label is the position in the worker's list, so a partition with three entries
    // gives engines 0, 1 and 2.
    for (std::size_t engine = 0; engine < perEngine.size(); ++engine)
      facts.metric.push_back(
          valued(gauge, perEngine[engine],
                 {{"engine", std::to_string(engine)}, {"partition", std::to_string(owned.partition)}}));
  }
  families.push_back(std::move(facts));
  MetricFamily latency = family("fmcorr_result_latency_seconds",
                                "From an alarm's arrival on the stream to its record confirmed on the "
                                "results stream",
                                MetricType::Histogram);
  for (const OwnedPartition& owned : snapshot.owned) {
    if (owned.status) latency.metric.push_back(latencyHistogram(owned));
  }
  families.push_back(std::move(latency));
  families.push_back(perPartition(snapshot, "fmcorr_consumer_lag",
                                  "Alarms on the stream not yet delivered to the worker", gauge,
                                  [](const WorkerStatus& s) { return s.lag; }));
  families.push_back(perPartition(snapshot, "fmcorr_rebuilds_total", "Rebuilds of held facts from the log",
                                  counter, [](const WorkerStatus& s) { return s.rebuilds; }));
  families.push_back(perPartition(snapshot, "fmcorr_last_rebuild_seconds", "How long the last rebuild took",
                                  gauge, [](const WorkerStatus& s) { return s.lastRebuildSeconds; }));
  families.push_back(perPartition(snapshot, "fmcorr_rule_reloads_total", "Rule files applied after SIGHUP",
                                  counter, [](const WorkerStatus& s) { return s.ruleReloads; }));

  MetricFamily owned = family("fmcorr_partitions_owned", "Partitions whose lease this server holds", gauge);
  // Counts the partitions without a status line too, so it can be higher than the number of
  // partitions seen in the families above.
  owned.metric.push_back(valued(gauge, static_cast<double>(snapshot.owned.size()), {}));
  families.push_back(std::move(owned));
  MetricFamily restarts =
      family("fmcorr_worker_restarts_total", "Workers started again after a failure", counter);
  restarts.metric.push_back(valued(counter, static_cast<double>(snapshot.workerRestarts), {}));
  families.push_back(std::move(restarts));
  MetricFamily lost =
      family("fmcorr_leases_lost_total", "Leases lost while held (their workers killed)", counter);
  lost.metric.push_back(valued(counter, static_cast<double>(snapshot.leasesLost), {}));
  families.push_back(std::move(lost));
  return families;
}

// The reason is written only when the answer is false, and names the first partition found in
// another state. Before the first update() the default snapshot counts as not connected; a
// connected server that holds no partition is healthy.
bool ServeMetrics::healthy(std::string& reason) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!snapshot_.natsConnected) {
    reason = "not connected to NATS";
    return false;
  }
  for (const OwnedPartition& owned : snapshot_.owned) {
    if (owned.state != "live" && owned.state != "rebuilding") {
      reason = "partition " + std::to_string(owned.partition) + ": " + owned.state;
      return false;
    }
  }
  return true;
}

// One path's answer.
class MetricsServer::Handler : public CivetHandler {
 public:
  using Answer = std::function<int(std::string& body, std::string& type)>;  // the HTTP status
  explicit Handler(Answer answer) : answer_(std::move(answer)) {}

  bool handleGet(CivetServer*, struct mg_connection* connection) override {
    std::string body, type;
    // The body is built in full before anything is sent, because the header has to give its
    // length.
    const int status = answer_(body, type);
    mg_printf(connection,
              "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
              status, status == 200 ? "OK" : "Service Unavailable", type.c_str(), body.size());
    mg_write(connection, body.data(), body.size());
    // Tells CivetWeb that the request has been answered, so that it doesn't go on to handle it
    // itself.
    return true;
  }

 private:
  Answer answer_;
};

// Only a reference is kept: the metrics must outlive this server, whose threads read them.
MetricsServer::MetricsServer(const ServeMetrics& metrics) : metrics_(metrics) {}

// Defined here because the header only declares Handler and CivetServer, and unique_ptr needs the
// complete types to delete them.
MetricsServer::~MetricsServer() {
  server_.reset();  // stops its threads before the handlers go
}

bool MetricsServer::start(const std::string& address, std::string& error) {
  // Both handlers capture this object and run on the HTTP server's threads, so they may use only
  // what is safe to share: Collect() and healthy() take the lock themselves.
  metricsHandler_ = std::make_unique<Handler>([this](std::string& body, std::string& type) {
    std::ostringstream text;
    prometheus::TextSerializer().Serialize(text, metrics_.Collect());
    body = text.str();
    type = "text/plain; version=0.0.4; charset=utf-8";
    return 200;
  });
  healthHandler_ = std::make_unique<Handler>([this](std::string& body, std::string& type) {
    std::string reason;
    const bool ok = metrics_.healthy(reason);
    body = (ok ? "ok" : reason) + "\n";
    type = "text/plain; charset=utf-8";
    return ok ? 200 : 503;
  });
  try {
    // The options are names and values in turn. The constructor starts listening at once and
    // throws when it can't, for instance on a port already in use; server_ then stays empty and
    // port_ stays 0.
    server_ = std::make_unique<CivetServer>(
        std::vector<std::string>{"listening_ports", address, "num_threads", "2"});
  } catch (const CivetException& e) {
    error = "--metrics " + address + ": " + e.what();
    return false;
  }
  // CivetServer gets plain pointers, and the ownership stays with this object's members.
  server_->addHandler("/metrics", metricsHandler_.get());
  server_->addHandler("/healthz", healthHandler_.get());
  // Asked of the server rather than read from the address, since port 0 there leaves the choice to
  // the system.
  const std::vector<int> ports = server_->getListeningPorts();
  port_ = ports.empty() ? 0 : ports.front();
  return true;
}

}  // namespace fmcorr
