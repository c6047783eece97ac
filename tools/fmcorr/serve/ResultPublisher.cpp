// Publishing records with confirmation and retry.
#include "serve/ResultPublisher.h"

#include <chrono>

namespace fmcorr {

namespace {

// How long a publish waits for the stream's confirmation before it is sent
// again, and the pause after a send that failed (NATS down, too many in flight).
constexpr std::int64_t kConfirmWaitMillis = 5000;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr std::int64_t kMostInFlight = 65536;
const char* const kMessageIdHeader = "Nats-Msg-Id";

}  // namespace

ResultPublisher::ResultPublisher(const NatsConnection& nats, std::string subject, AckBook& book)
    : nats_(nats), subject_(std::move(subject)), book_(book) {}

ResultPublisher::~ResultPublisher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (sender_.joinable()) sender_.join();
  // Confirmations still to come find the records gone.
  if (js_) jsCtx_Destroy(js_);
}

bool ResultPublisher::start(std::string& error) {
  jsOptions options;
  jsOptions_Init(&options);
  options.PublishAsync.MaxPending = kMostInFlight;
  options.PublishAsync.AckHandler = &ResultPublisher::onAck;
  options.PublishAsync.AckHandlerClosure = this;
  const natsStatus status = natsConnection_JetStream(&js_, nats_.connection(), &options);
  if (status != NATS_OK) {
    error = "the results stream cannot be published to: " + natsFailure(status);
    return false;
  }
  sender_ = std::thread([this] { sendAll(); });
  return true;
}

void ResultPublisher::publish(std::vector<ResultToPublish>& records) {
  if (records.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ResultToPublish& record : records) queue_.push_back(std::move(record));
  }
  records.clear();
  wake_.notify_one();
}

std::size_t ResultPublisher::unconfirmed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size() + inFlight_.size();
}

// Takes what is queued in one go, so that the lock is taken once a batch and
// not once a record.
void ResultPublisher::sendAll() {
  std::deque<ResultToPublish> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    // A record the stream refused (no stream, NATS away): not again at once.
    if (refused_) {
      refused_ = false;
      wake_.wait_for(lock, kRetryPause, [this] { return stop_; });
      if (stop_) return;
    }
    batch.swap(queue_);
    std::vector<const ResultToPublish*> sending;
    sending.reserve(batch.size());
    for (ResultToPublish& record : batch) {
      auto placed = inFlight_.insert_or_assign(record.messageId, std::move(record));
      sending.push_back(&placed.first->second);
    }
    batch.clear();
    // The records in flight stay put (a node-based map) until heard of,
    // which needs the lock: copies are sent.
    std::vector<ResultToPublish> copies;
    copies.reserve(sending.size());
    for (const ResultToPublish* record : sending) copies.push_back(*record);
    lock.unlock();
    std::size_t sent = 0;
    while (sent < copies.size() && send(copies[sent])) ++sent;
    lock.lock();
    if (sent == copies.size()) continue;
    // The rest goes back to the front of the queue, in order, after a pause.
    for (std::size_t i = copies.size(); i-- > sent;) {
      auto failed = inFlight_.find(copies[i].messageId);
      if (failed == inFlight_.end()) continue;  // heard of meanwhile
      queue_.push_front(std::move(failed->second));
      inFlight_.erase(failed);
    }
    ++retries_;
    wake_.wait_for(lock, kRetryPause, [this] { return stop_; });
  }
}

bool ResultPublisher::send(const ResultToPublish& record) {
  natsMsg* msg = nullptr;
  if (natsMsg_Create(&msg, subject_.c_str(), nullptr, record.line.data(),
                     static_cast<int>(record.line.size())) != NATS_OK)
    return false;
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.MsgId = record.messageId.c_str();
  options.MaxWait = kConfirmWaitMillis;
  const natsStatus status = js_PublishMsgAsync(js_, &msg, &options);
  natsMsg_Destroy(msg);  // null once the client took it
  return status == NATS_OK;
}

void ResultPublisher::onAck(jsCtx*, natsMsg* msg, jsPubAck* ack, jsPubAckErr* failure, void* closure) {
  // A duplicate is a confirmation too: the stream holds the record.
  static_cast<ResultPublisher*>(closure)->heard(msg, ack != nullptr && failure == nullptr);
  natsMsg_Destroy(msg);
}

void ResultPublisher::heard(natsMsg* msg, bool confirmed) {
  const char* id = nullptr;
  if (!msg || natsMsgHeader_Get(msg, kMessageIdHeader, &id) != NATS_OK || !id) return;
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = inFlight_.find(id);
  if (found == inFlight_.end()) return;
  ResultToPublish record = std::move(found->second);
  inFlight_.erase(found);
  if (!confirmed) {
    // Sent again by the sender; a server that is down is waited for there.
    queue_.push_back(std::move(record));
    refused_ = true;
    ++retries_;
    lock.unlock();
    wake_.notify_one();
    return;
  }
  lock.unlock();
  book_.confirmed(record.seq, record.masked, record.discard);
}

}  // namespace fmcorr
