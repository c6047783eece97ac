// AlarmPublisher: asynchronous publishing, its confirmations and the resends.
#include "stream/AlarmPublisher.h"

#include <chrono>
#include <thread>

namespace fmcorr {
namespace {

constexpr std::int64_t kAckWaitMillis = 10000;     // for one line's confirmation
constexpr std::int64_t kFinishWaitMillis = 30000;  // for the last ones, before they are sent again
constexpr int kResends = 3;

std::string lineText(long line, const std::string& id) {
  return "line " + std::to_string(line) + " (CSN " + id + ")";
}

}  // namespace

std::unique_ptr<AlarmPublisher> AlarmPublisher::make(const NatsConnection& nats, int mostPending,
                                                     std::string& error) {
  // A context of its own, for the confirmations' handler and the bound.
  std::unique_ptr<AlarmPublisher> made(new AlarmPublisher(nullptr));
  jsOptions options;
  jsOptions_Init(&options);
  options.PublishAsync.MaxPending = mostPending;
  options.PublishAsync.AckHandler = &AlarmPublisher::onAck;
  options.PublishAsync.AckHandlerClosure = made.get();
  const natsStatus status = natsConnection_JetStream(&made->jetStream_, nats.connection(), &options);
  if (status != NATS_OK) {
    error = "JetStream: " + natsFailure(status);
    return nullptr;
  }
  return made;
}

AlarmPublisher::~AlarmPublisher() {
  if (jetStream_) jsCtx_Destroy(jetStream_);
}

void AlarmPublisher::onAck(jsCtx*, natsMsg* msg, jsPubAck* ack, jsPubAckErr*, void* closure) {
  static_cast<AlarmPublisher*>(closure)->heard(msg, ack);
  natsMsg_Destroy(msg);
}

void AlarmPublisher::heard(natsMsg* msg, const jsPubAck* ack) {
  const char* id = nullptr;
  if (natsMsgHeader_Get(msg, "Nats-Msg-Id", &id) != NATS_OK || id == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto sent = pending_.find(id);
  if (sent == pending_.end()) return;
  if (ack) {
    ++confirmed_;
    if (ack->Duplicate) ++duplicates_;
  } else {
    failed_.push_back(
        {id, Line{natsMsg_GetSubject(msg),
                  std::string(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))),
                  sent->second}});
  }
  pending_.erase(sent);
}

bool AlarmPublisher::publish(const std::string& subject, std::string_view data, std::int32_t csn, long line,
                             std::string& error) {
  if (!resendFailed(error)) return false;
  const std::string id = std::to_string(csn);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[id] = line;  // before sending: the confirmation may come first
  }
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.MsgId = id.c_str();
  options.MaxWait = kAckWaitMillis;
  for (;;) {
    const natsStatus status =
        js_PublishAsync(jetStream_, subject.c_str(), data.data(), static_cast<int>(data.size()), &options);
    if (status == NATS_OK) return true;
    // Too many wait for their confirmation: wait on (the client waited a while already).
    if (status == NATS_TIMEOUT) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.erase(id);
    }
    error = lineText(line, id) + ": " + natsFailure(status);
    return false;
  }
}

bool AlarmPublisher::finish(std::string& error, bool resendFailures) {
  for (;;) {
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = kFinishWaitMillis;
    const natsStatus status = js_PublishAsyncComplete(jetStream_, &options);
    if (status == NATS_TIMEOUT) {
      // What is still unconfirmed is sent again; the message ID keeps a late original from counting twice.
      natsMsgList unconfirmed{};
      if (js_PublishAsyncGetPendingList(&unconfirmed, jetStream_) == NATS_OK) {
        for (int k = 0; k < unconfirmed.Count; ++k) {
          natsMsg* msg = unconfirmed.Msgs[k];
          const char* id = nullptr;
          if (natsMsgHeader_Get(msg, "Nats-Msg-Id", &id) != NATS_OK || id == nullptr) continue;
          std::lock_guard<std::mutex> lock(mutex_);
          const auto sent = pending_.find(id);
          if (sent == pending_.end()) continue;
          failed_.push_back({id, Line{natsMsg_GetSubject(msg),
                                      std::string(natsMsg_GetData(msg),
                                                  static_cast<std::size_t>(natsMsg_GetDataLength(msg))),
                                      sent->second}});
          pending_.erase(sent);
        }
        natsMsgList_Destroy(&unconfirmed);
      }
    } else if (status != NATS_OK) {
      error = "waiting for the confirmations: " + natsFailure(status);
      return false;
    }
    if (!resendFailures) return true;
    if (!resendFailed(error)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty() && failed_.empty()) return true;
  }
}

bool AlarmPublisher::resendFailed(std::string& error) {
  std::vector<std::pair<std::string, Line>> failed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed.swap(failed_);
  }
  for (const auto& [id, line] : failed) {
    if (!resend(id, line, error)) return false;
  }
  return true;
}

bool AlarmPublisher::resend(const std::string& id, const Line& line, std::string& error) {
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.MsgId = id.c_str();
  options.MaxWait = kAckWaitMillis;
  natsStatus status = NATS_OK;
  for (int attempt = 0; attempt < kResends; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    jsPubAck* ack = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    status = js_Publish(&ack, jetStream_, line.subject.c_str(), line.data.data(),
                        static_cast<int>(line.data.size()), &options, &code);
    if (status == NATS_OK) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++confirmed_;
      if (ack->Duplicate) ++duplicates_;
      jsPubAck_Destroy(ack);
      return true;
    }
  }
  error = lineText(line.line, id) + " was not confirmed: " + natsFailure(status);
  return false;
}

long AlarmPublisher::confirmed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return confirmed_;
}

long AlarmPublisher::duplicates() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return duplicates_;
}

}  // namespace fmcorr
