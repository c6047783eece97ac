// What a supervisor of `fmcorr serve` shows to operators: its metrics in
// Prometheus's text format on /metrics, made from the last status line of
// each partition it serves, and /healthz. The supervisor's thread updates
// the snapshot; the HTTP server's threads read it.
#pragma once

#include <prometheus/collectable.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serve/WorkerStatus.h"

class CivetServer;

namespace fmcorr {

// One partition this server holds the lease of.
struct OwnedPartition {
  int partition = 0;
  // "starting" until the worker's first status line, then its state;
  // "restarting" while a failed worker waits to start again.
  std::string state;
  std::optional<WorkerStatus> status;  // the worker's last status line
};

// The server as the supervisor last saw it.
struct ServeSnapshot {
  bool natsConnected = false;
  std::vector<OwnedPartition> owned;
  std::int64_t workerRestarts = 0;
  std::int64_t leasesLost = 0;
};

class ServeMetrics : public prometheus::Collectable {
 public:
  void update(ServeSnapshot snapshot);

  // The metric families of the last snapshot (any thread).
  std::vector<prometheus::MetricFamily> Collect() const override;

  // Healthy: connected to NATS, and every partition held has a worker that
  // is live or rebuilding. Otherwise false with the reason.
  bool healthy(std::string& reason) const;

 private:
  mutable std::mutex mutex_;
  ServeSnapshot snapshot_;
};

// The HTTP server of /metrics and /healthz (CivetWeb, the server
// prometheus-cpp's own exposer is built on). Made and destroyed by one
// thread; serves on threads of its own.
class MetricsServer {
 public:
  explicit MetricsServer(const ServeMetrics& metrics);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Listens on `address` ("host:port"; port 0: one the system picks).
  // False with `error` set.
  bool start(const std::string& address, std::string& error);
  // The port listened on, once started.
  int port() const { return port_; }

 private:
  class Handler;
  const ServeMetrics& metrics_;
  std::unique_ptr<Handler> metricsHandler_;
  std::unique_ptr<Handler> healthHandler_;
  std::unique_ptr<CivetServer> server_;
  int port_ = 0;
};

}  // namespace fmcorr
