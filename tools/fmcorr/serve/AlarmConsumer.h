// A partition's pull consumers on the alarm stream: the durable one,
// "fmcorr-part-<P>", whose acknowledged position survives restarts, and the
// passing ones a rebuild reads the log with (from a stream sequence or a
// time, acknowledging nothing). The worker's main thread makes and reads
// them; the messages they hand over may be acknowledged from any thread.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream/NatsConnection.h"

namespace fmcorr {

// What a message of the alarm stream carries besides its line.
struct AlarmDelivery {
  natsMsg* msg = nullptr;  // the caller's to acknowledge or destroy
  std::uint64_t seq = 0;   // its stream sequence
  std::int64_t stampNanos = 0;
  std::uint64_t pending = 0;  // messages of the consumer still to come after it
};

// The durable consumer's state.
struct ConsumerState {
  std::uint64_t ackFloor = 0;  // every alarm at or below this stream sequence is acknowledged
  std::uint64_t pending = 0;   // alarms not yet delivered
};

class AlarmConsumer {
 public:
  // The durable consumer of `partition`, made or updated to acknowledge
  // explicitly, redeliver without limit after `ackWaitNanos` and hold
  // `maxAckPending` alarms unacknowledged.
  static std::unique_ptr<AlarmConsumer> durable(const NatsConnection& nats, int partition, int partitions,
                                                std::int64_t ackWaitNanos, std::string& error);
  // A passing consumer of the partition, from stream sequence `startSeq`
  // (when not 0) or else from the wall time `startNanos`. Removed when the
  // object goes (and by the server once unused).
  static std::unique_ptr<AlarmConsumer> reader(const NatsConnection& nats, int partition, int partitions,
                                               std::uint64_t startSeq, std::int64_t startNanos,
                                               std::string& error);
  ~AlarmConsumer();
  AlarmConsumer(const AlarmConsumer&) = delete;
  AlarmConsumer& operator=(const AlarmConsumer&) = delete;

  // Up to `batch` of the messages there now, waiting at most
  // `timeoutMillis` for the server's answer. NATS_TIMEOUT when none is
  // there; another failure while NATS is away.
  natsStatus fetch(int batch, std::int64_t timeoutMillis, std::vector<AlarmDelivery>& out);
  bool state(ConsumerState& state, std::string& error) const;

  // The stream's first and last sequence now (0 when empty).
  static bool streamBounds(const NatsConnection& nats, std::uint64_t& first, std::uint64_t& last,
                           std::string& error);

  static const std::int64_t kMaxAckPending = 200000;

 private:
  AlarmConsumer(const NatsConnection& nats, std::string name, bool passing)
      : nats_(nats), name_(std::move(name)), passing_(passing) {}
  bool subscribe(std::string& error);

  const NatsConnection& nats_;
  const std::string name_;
  const bool passing_;
  natsSubscription* sub_ = nullptr;
};

// "fmcorr-part-<P>".
std::string durableName(int partition);

}  // namespace fmcorr
