// NatsConnection: options, connect, JetStream context.
#include "stream/NatsConnection.h"

#include <regex>

namespace fmcorr {

std::string natsFailure(natsStatus status) {
  natsStatus last = NATS_OK;
  const char* text = nats_GetLastError(&last);
  if (!text || !*text || last != status) return natsStatus_GetText(status);
  // The client starts its text with where in its own source it failed: "(js.c:535): ".
  static const std::regex sourcePlace(R"(^\([^()]*:[0-9]+\): )");
  return std::regex_replace(text, sourcePlace, "");
}

std::string redactedNatsUrl(const std::string& url) {
  // nats://user:password@host or nats://token@host: what stands before '@'
  // in a server's address is a credential, all or after the user name.
  static const std::regex withPassword(R"(([a-z]+://[^:/@,]+):[^@,]*@)");
  static const std::regex withToken(R"(([a-z]+://)[^:/@,]+@)");
  std::string shown = std::regex_replace(url, withPassword, "$1:***@");
  if (shown == url) shown = std::regex_replace(url, withToken, "$1***@");
  return shown;
}

std::unique_ptr<NatsConnection> NatsConnection::open(const std::string& url, const std::string& name,
                                                     bool waitForServer, std::string& error) {
  natsOptions* options = nullptr;
  natsStatus status = natsOptions_Create(&options);
  if (status == NATS_OK) status = natsOptions_SetServers(options, nullptr, 0);
  if (status == NATS_OK) status = natsOptions_SetURL(options, url.c_str());
  if (status == NATS_OK) status = natsOptions_SetName(options, name.c_str());
  if (status == NATS_OK) status = natsOptions_SetMaxReconnect(options, -1);  // for ever
  if (status == NATS_OK) status = natsOptions_SetReconnectWait(options, 250);
  // What is published while the connection is down waits in the client, up to 64 MiB.
  if (status == NATS_OK) status = natsOptions_SetReconnectBufSize(options, 64 * 1024 * 1024);
  if (status == NATS_OK && waitForServer)
    status = natsOptions_SetRetryOnFailedConnect(options, true, nullptr, nullptr);
  std::unique_ptr<NatsConnection> made(new NatsConnection);
  if (status == NATS_OK) {
    status = natsConnection_Connect(&made->connection_, options);
    // Retrying in the background: the first publish or fetch waits for it.
    if (status == NATS_NOT_YET_CONNECTED) status = NATS_OK;
  }
  if (status == NATS_OK) status = natsConnection_JetStream(&made->jetStream_, made->connection_, nullptr);
  natsOptions_Destroy(options);
  if (status != NATS_OK) {
    error = "NATS " + redactedNatsUrl(url) + ": " + natsFailure(status);
    return nullptr;
  }
  return made;
}

NatsConnection::~NatsConnection() {
  if (jetStream_) jsCtx_Destroy(jetStream_);
  if (connection_) {
    // What was published and not yet sent goes out first, if the server is there.
    if (connected()) natsConnection_FlushTimeout(connection_, 2000);
    natsConnection_Destroy(connection_);
  }
}

bool NatsConnection::connected() const {
  return natsConnection_Status(connection_) == NATS_CONN_STATUS_CONNECTED;
}

}  // namespace fmcorr
