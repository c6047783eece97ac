// The partition's consumers on the alarm stream.
#include "serve/AlarmConsumer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "stream/StreamLayout.h"

namespace fmcorr {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
// A passing consumer left behind by a worker that died goes this long after.
constexpr std::int64_t kPassingInactiveNanos = 60 * kNanosPerSecond;

// A code of 0 means no JetStream error came with the failure, so the client's status text stands
// alone.
std::string jsFailure(natsStatus status, jsErrCode code) {
  std::string text = natsFailure(status);
  if (code != 0) text += " (JetStream error " + std::to_string(static_cast<int>(code)) + ")";
  return text;
}

}  // namespace

// The name holds the partition but not the count of partitions or the process, so a restarted
// worker finds the same consumer and its acknowledged position. Partition 3 gives "fmcorr-part-3".
std::string durableName(int partition) { return "fmcorr-part-" + std::to_string(partition); }

std::unique_ptr<AlarmConsumer> AlarmConsumer::durable(const NatsConnection& nats, int partition,
                                                      int partitions, std::int64_t ackWaitNanos,
                                                      std::string& error) {
  const std::string name = durableName(partition);
  const std::string filter = partitionFilter(partition, partitions);
  jsConsumerConfig config;
  jsConsumerConfig_Init(&config);
  config.Durable = name.c_str();
  config.AckPolicy = js_AckExplicit;
  config.AckWait = ackWaitNanos;
  config.MaxDeliver = -1;
  // With this many deliveries unacknowledged, the server hands out no more until some are
  // acknowledged.
  config.MaxAckPending = kMaxAckPending;
  // This decides only where a newly made consumer begins; one already on the server goes on from
  // its own position.
  config.DeliverPolicy = js_DeliverAll;
  // With no filter set, the consumer gets every subject of the stream.
  if (!filter.empty()) config.FilterSubject = filter.c_str();
  jsConsumerInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus status = js_AddConsumer(&info, nats.jetStream(), kAlarmStream, &config, nullptr, &code);
  if (status != NATS_OK) {
    // There with other settings (another speed, another period): take these.
    code = static_cast<jsErrCode>(0);
    // Any failure of the add leads here, not only differing settings, and the message below then
    // tells this second call's status and code.
    status = js_UpdateConsumer(&info, nats.jetStream(), kAlarmStream, &config, nullptr, &code);
  }
  jsConsumerInfo_Destroy(info);
  if (status != NATS_OK) {
    error = "the consumer " + name + " of " + kAlarmStream + " cannot be made: " + jsFailure(status, code);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it. The false makes the
  // destructor leave the consumer on the server.
  std::unique_ptr<AlarmConsumer> consumer(new AlarmConsumer(nats, name, false));
  if (!consumer->subscribe(error)) return nullptr;
  return consumer;
}

std::unique_ptr<AlarmConsumer> AlarmConsumer::reader(const NatsConnection& nats, int partition,
                                                     int partitions, std::uint64_t startSeq,
                                                     std::int64_t startNanos, std::string& error) {
  // The process ID and this counter keep the names of passing consumers apart, also when one
  // process makes several for the same partition: process 4711 reading partition 3 first makes
  // "fmcorr-rebuild-3-4711-0", and its next reader ends in "-1".
  static std::atomic<int> made{0};
  const std::string name = "fmcorr-rebuild-" + std::to_string(partition) + "-" + std::to_string(::getpid()) +
                           "-" + std::to_string(made++);
  const std::string filter = partitionFilter(partition, partitions);
  jsConsumerConfig config;
  jsConsumerConfig_Init(&config);
  config.Name = name.c_str();
  config.AckPolicy = js_AckNone;
  config.InactiveThreshold = kPassingInactiveNanos;
  config.MaxRequestBatch = 0;
  // Stream sequences start at 1, so 0 is free to mean "start by time". LogRebuild uses both: a
  // sequence to find the oldest alarm not acknowledged, then a time to read from further back.
  if (startSeq > 0) {
    config.DeliverPolicy = js_DeliverByStartSequence;
    config.OptStartSeq = startSeq;
  } else {
    config.DeliverPolicy = js_DeliverByStartTime;
    config.OptStartTime = startNanos;
  }
  if (!filter.empty()) config.FilterSubject = filter.c_str();
  jsConsumerInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = js_AddConsumer(&info, nats.jetStream(), kAlarmStream, &config, nullptr, &code);
  jsConsumerInfo_Destroy(info);
  if (status != NATS_OK) {
    error = "the log of " + std::string(kAlarmStream) + " cannot be read: " + jsFailure(status, code);
    return nullptr;
  }
  std::unique_ptr<AlarmConsumer> consumer(new AlarmConsumer(nats, name, true));
  if (!consumer->subscribe(error)) return nullptr;
  return consumer;
}

// Binds to a consumer that must already be on the server, which is why both makers add it first. A
// bound consumer is not removed by unsubscribing, so the destructor deletes a passing one itself.
bool AlarmConsumer::subscribe(std::string& error) {
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = kAlarmStream;
  options.Consumer = name_.c_str();
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status =
      js_PullSubscribe(&sub_, nats_.jetStream(), nullptr, name_.c_str(), nullptr, &options, &code);
  if (status != NATS_OK) {
    error = "the consumer " + name_ + " of " + kAlarmStream + " cannot be read: " + jsFailure(status, code);
    return false;
  }
  return true;
}

// For the durable consumer only the local subscription goes; its position on the server stays for
// the next worker. A passing one is deleted even when subscribe() failed and sub_ is null, since
// the server already has it by then. Should the delete fail, the inactivity threshold removes it
// later.
AlarmConsumer::~AlarmConsumer() {
  if (sub_) {
    if (passing_) natsSubscription_Unsubscribe(sub_);
    natsSubscription_Destroy(sub_);
  }
  if (passing_) js_DeleteConsumer(nats_.jetStream(), kAlarmStream, name_.c_str(), nullptr, nullptr);
}

natsStatus AlarmConsumer::fetch(int batch, std::int64_t timeoutMillis, std::vector<AlarmDelivery>& out) {
  // The NATS C client 3.4.1 writes past the end of its batch when a fetch
  // finds deliveries of an earlier request waiting in the subscription (its
  // second loop compares against the batch it has already cut down). So the
  // requests do not wait on the server (nothing of theirs comes after they
  // end), and what still waits from an earlier one is taken one at a time,
  // the one size that client never overruns.
  int waitingMsgs = 0, waitingBytes = 0;
  // The caller may so get one message where it asked for 1000, and has to call again for the rest.
  if (natsSubscription_GetPending(sub_, &waitingMsgs, &waitingBytes) == NATS_OK && waitingMsgs > 0) batch = 1;
  jsFetchRequest request;
  jsFetchRequest_Init(&request);
  request.Batch = batch;
  request.NoWait = true;
  // Milliseconds to nanoseconds: 1000 becomes 1000000000.
  request.Expires = timeoutMillis * 1000000;
  natsMsgList list{nullptr, 0};
  natsStatus status = natsSubscription_FetchRequest(&list, sub_, &request);
  // Callers thus have a single status for "no message", which fetchSome() takes as the end of the
  // log.
  if (status == NATS_NOT_FOUND) status = NATS_TIMEOUT;  // nothing there now
  for (int i = 0; i < list.Count; ++i) {
    natsMsg* msg = list.Msgs[i];
    // Destroying the list destroys the messages still in it, so the slot is emptied before the
    // message goes to the caller.
    list.Msgs[i] = nullptr;
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, msg) != NATS_OK) {
      natsMsg_Destroy(msg);  // not a stream message
      continue;
    }
    // The message now belongs to whoever holds `out`, which is added to and never cleared here.
    // The values are copied, so the metadata can go at once.
    out.push_back({msg, meta->Sequence.Stream, meta->Timestamp, meta->NumPending});
    jsMsgMetaData_Destroy(meta);
  }
  natsMsgList_Destroy(&list);
  return status;
}

bool AlarmConsumer::state(ConsumerState& state, std::string& error) const {
  jsConsumerInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status =
      js_GetConsumerInfo(&info, nats_.jetStream(), kAlarmStream, name_.c_str(), nullptr, &code);
  if (status != NATS_OK) {
    error = "the consumer " + name_ + " cannot be asked: " + jsFailure(status, code);
    return false;
  }
  // The floor has a stream and a consumer sequence; the stream one is taken because
  // AlarmDelivery::seq is compared with it.
  state.ackFloor = info->AckFloor.Stream;
  state.pending = info->NumPending;
  jsConsumerInfo_Destroy(info);
  return true;
}

bool AlarmConsumer::streamBounds(const NatsConnection& nats, std::uint64_t& first, std::uint64_t& last,
                                 std::string& error) {
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = js_GetStreamInfo(&info, nats.jetStream(), kAlarmStream, nullptr, &code);
  if (status != NATS_OK) {
    error = std::string(kAlarmStream) + " cannot be asked: " + jsFailure(status, code);
    return false;
  }
  // An emptied stream still reports sequences, such as first 501 and last 500, so the message
  // count decides whether there are any bounds.
  first = info->State.Msgs > 0 ? info->State.FirstSeq : 0;
  last = info->State.Msgs > 0 ? info->State.LastSeq : 0;
  jsStreamInfo_Destroy(info);
  return true;
}

}  // namespace fmcorr
