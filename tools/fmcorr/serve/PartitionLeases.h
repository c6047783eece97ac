// The leases by which servers share the partitions of the alarm stream, in
// the JetStream key-value bucket "fmcorr_leases": the key "partition.<P>"
// holds the ID of the server that serves P, and "server.<ID>" says that a
// server is alive. Every key lapses when it is not written again within the
// bucket's TTL, so a server that stops (killed, hung, cut off) loses its
// leases after the TTL. Every change is a compare-and-set on the key's last
// revision: a server never overwrites nor deletes a lease another holds.
// Used by the supervisor's thread only.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "stream/NatsConnection.h"

namespace fmcorr {

inline constexpr char kLeaseBucket[] = "fmcorr_leases";

class PartitionLeases {
 public:
  using Clock = std::chrono::steady_clock;

  // What a renewal found.
  enum class Renewal {
    kHeld,     // renewed
    kLost,     // another server holds it now, or it lapsed: stop serving at once
    kUnknown,  // NATS did not answer; try again (see heldUntil)
  };

  PartitionLeases(const NatsConnection& nats, std::string serverId, int leaseSeconds);
  ~PartitionLeases();
  PartitionLeases(const PartitionLeases&) = delete;
  PartitionLeases& operator=(const PartitionLeases&) = delete;

  // Opens the bucket, made with `replicas` and the TTL when missing. False
  // with `error` set.
  bool open(int replicas, std::string& error);

  // Writes this server's "server.<ID>" key again.
  bool announce(std::string& error);
  // What the bucket holds now.
  struct Census {
    int liveServers = 0;           // servers whose key is alive, this one included once announced
    std::set<int> heldPartitions;  // partitions some server holds
  };
  // False when NATS did not answer.
  bool census(Census& found);

  // Takes the lease of `partition` when no server holds it.
  bool take(int partition);
  Renewal renew(int partition);
  // Gives the lease back (only if it is still ours) and forgets it.
  void release(int partition);
  // Forgets a lease without a word to NATS (it was lost).
  void forget(int partition) { held_.erase(partition); }
  // Removes "server.<ID>" so that the others count one server less at once.
  void withdraw();

  // Until when a lease surely stays ours without another renewal: the time
  // its last renewal was sent, plus the TTL. Past it, another server may
  // have taken the partition.
  Clock::time_point heldUntil(int partition) const;

 private:
  struct Held {
    std::uint64_t revision = 0;
    Clock::time_point sentAt;
  };
  bool deleteIfRevision(const std::string& key, std::uint64_t revision);

  jsCtx* jetStream_ = nullptr;  // this object's own, with short timeouts
  kvStore* bucket_ = nullptr;
  const NatsConnection& nats_;
  std::string serverId_;
  std::chrono::seconds ttl_;
  std::uint64_t serverRevision_ = 0;
  std::map<int, Held> held_;
};

// "partition.<P>" and "server.<ID>".
std::string leaseKey(int partition);
std::string serverKey(const std::string& serverId);

}  // namespace fmcorr
