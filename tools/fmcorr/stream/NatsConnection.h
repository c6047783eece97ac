// A connection to NATS with its JetStream context, shared by the commands
// that speak to the alarm and result streams (serve, publish, records).
#pragma once

#include <nats/nats.h>

#include <memory>
#include <string>

namespace fmcorr {

// The text of a NATS failure: the client's last error when it has one (it
// names the server's JetStream error), without the place in the client's
// source it starts with, else the status's own text.
std::string natsFailure(natsStatus status);

// `url` with any password or token replaced by "***", fit to print.
std::string redactedNatsUrl(const std::string& url);

// One connection to a NATS server (or a comma-separated list of a
// cluster's servers) and its JetStream context. Once connected it
// reconnects for ever after a loss, buffering what is published meanwhile;
// the client library's own threads deliver its callbacks. The connection and
// the context may be used from any thread; the object is destroyed by the
// thread that made it, after every subscription made on it.
class NatsConnection {
 public:
  // Connects to `url` as `name` (what the server's monitoring shows). With
  // `waitForServer`, a server that is not up yet is waited for (retried for
  // ever); else a failure is returned at once. Null with `error` set.
  static std::unique_ptr<NatsConnection> open(const std::string& url, const std::string& name,
                                              bool waitForServer, std::string& error);
  ~NatsConnection();
  NatsConnection(const NatsConnection&) = delete;
  NatsConnection& operator=(const NatsConnection&) = delete;

  natsConnection* connection() const { return connection_; }
  jsCtx* jetStream() const { return jetStream_; }
  // Whether the connection is up now (false while it reconnects).
  bool connected() const;

 private:
  NatsConnection() = default;
  natsConnection* connection_ = nullptr;
  jsCtx* jetStream_ = nullptr;
};

}  // namespace fmcorr
