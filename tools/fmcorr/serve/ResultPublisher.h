// Publishes a partition's records to the results stream, each with its
// message ID ("CSN:kind") so that the stream drops a repeat, asynchronously,
// and tells the acknowledgement book of each record the stream confirmed. A
// publish that fails or is not confirmed in time is sent again, after a
// pause, for as long as it takes: a record is never dropped. Any thread may
// hand records over; a thread of the publisher's own sends them, and the
// NATS client's thread hears the confirmations.
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "serve/AckBook.h"
#include "stream/NatsConnection.h"

namespace fmcorr {

// One record to publish, for the alarm at stream sequence `seq`.
struct ResultToPublish {
  std::string messageId;  // resultMessageId(csn, kind)
  std::string line;       // as `replay` writes it, without the newline
  std::uint64_t seq = 0;
  bool masked = false;
  bool discard = false;
};

class ResultPublisher {
 public:
  ResultPublisher(const NatsConnection& nats, std::string subject, AckBook& book);
  ~ResultPublisher();  // stops sending; what is not confirmed is left unconfirmed
  ResultPublisher(const ResultPublisher&) = delete;
  ResultPublisher& operator=(const ResultPublisher&) = delete;

  // Makes the publisher's JetStream context; false with `error`.
  bool start(std::string& error);
  void publish(std::vector<ResultToPublish>& records);
  // Records handed over and not yet confirmed.
  std::size_t unconfirmed() const;
  // Publishes that had to be sent again.
  std::int64_t retries() const { return retries_.load(); }

 private:
  static void onAck(jsCtx* js, natsMsg* msg, jsPubAck* ack, jsPubAckErr* failure, void* closure);
  void heard(natsMsg* msg, bool confirmed);
  void sendAll();
  bool send(const ResultToPublish& record);

  const NatsConnection& nats_;
  const std::string subject_;
  AckBook& book_;
  jsCtx* js_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ResultToPublish> queue_;                          // to send
  std::unordered_map<std::string, ResultToPublish> inFlight_;  // sent, by message ID
  bool stop_ = false;
  bool refused_ = false;  // a confirmation failed since the last send
  std::atomic<std::int64_t> retries_{0};
  std::thread sender_;
};

}  // namespace fmcorr
