// PartitionLeases: the bucket, and compare-and-set on its keys.
#include "serve/PartitionLeases.h"

#include <cstdlib>
#include <cstring>

namespace fmcorr {

namespace {

// Each call to NATS waits this long at most, so that the supervisor's loop
// keeps its pace (and its deadlines) when NATS does not answer.
constexpr std::int64_t kRequestMillis = 500;

}  // namespace

std::string leaseKey(int partition) { return "partition." + std::to_string(partition); }

std::string serverKey(const std::string& serverId) { return "server." + serverId; }

PartitionLeases::PartitionLeases(const NatsConnection& nats, std::string serverId, int leaseSeconds)
    : nats_(nats), serverId_(std::move(serverId)), ttl_(leaseSeconds) {}

PartitionLeases::~PartitionLeases() {
  if (bucket_) kvStore_Destroy(bucket_);
  if (jetStream_) jsCtx_Destroy(jetStream_);
}

bool PartitionLeases::open(int replicas, std::string& error) {
  jsOptions options;
  jsOptions_Init(&options);
  options.Wait = kRequestMillis;
  natsStatus status = natsConnection_JetStream(&jetStream_, nats_.connection(), &options);
  if (status == NATS_OK) status = js_KeyValue(&bucket_, jetStream_, kLeaseBucket);
  if (status == NATS_NOT_FOUND) {
    kvConfig config;
    kvConfig_Init(&config);
    config.Bucket = kLeaseBucket;
    config.Description = "fmcorr serve: which server serves which partition";
    config.History = 1;
    config.TTL = std::chrono::duration_cast<std::chrono::nanoseconds>(ttl_).count();
    config.Replicas = replicas;
    config.StorageType = js_FileStorage;
    status = js_CreateKeyValue(&bucket_, jetStream_, &config);
    // Servers starting together race to make it; the one that lost opens the
    // winner's (whose TTL is checked below like any other's).
    if (status != NATS_OK) status = js_KeyValue(&bucket_, jetStream_, kLeaseBucket);
  }
  if (status != NATS_OK) {
    error = std::string("the lease bucket ") + kLeaseBucket + ": " + natsFailure(status);
    return false;
  }
  // A bucket made by another server with another TTL would break the
  // bound every server computes from its own.
  kvStatus* bucketStatus = nullptr;
  status = kvStore_Status(&bucketStatus, bucket_);
  if (status != NATS_OK) {
    error = std::string("the lease bucket ") + kLeaseBucket + ": " + natsFailure(status);
    return false;
  }
  const std::int64_t ttl = kvStatus_TTL(bucketStatus);
  kvStatus_Destroy(bucketStatus);
  if (ttl != std::chrono::duration_cast<std::chrono::nanoseconds>(ttl_).count()) {
    error = std::string("the lease bucket ") + kLeaseBucket + " has a TTL of " +
            std::to_string(ttl / 1000000000.0) + " s, not --lease-seconds " + std::to_string(ttl_.count()) +
            " (every server must run with the same)";
    return false;
  }
  return true;
}

bool PartitionLeases::announce(std::string& error) {
  const natsStatus status =
      kvStore_PutString(&serverRevision_, bucket_, serverKey(serverId_).c_str(), "alive");
  if (status == NATS_OK) return true;
  error = "announcing this server: " + natsFailure(status);
  return false;
}

bool PartitionLeases::census(Census& found) {
  kvKeysList keys = {};
  kvWatchOptions options;
  kvWatchOptions_Init(&options);
  options.Timeout = kRequestMillis;
  const natsStatus status = kvStore_Keys(&keys, bucket_, &options);
  // An empty bucket is no failure.
  if (status == NATS_NOT_FOUND) {
    found = Census{};
    return true;
  }
  if (status != NATS_OK) return false;
  found = Census{};
  for (int i = 0; i < keys.Count; ++i) {
    const char* key = keys.Keys[i];
    if (std::strncmp(key, "server.", 7) == 0) {
      ++found.liveServers;
    } else if (std::strncmp(key, "partition.", 10) == 0) {
      found.heldPartitions.insert(std::atoi(key + 10));
    }
  }
  kvKeysList_Destroy(&keys);
  return true;
}

bool PartitionLeases::take(int partition) {
  const Clock::time_point sentAt = Clock::now();
  std::uint64_t revision = 0;
  // Made only when the key is absent, deleted or lapsed.
  if (kvStore_CreateString(&revision, bucket_, leaseKey(partition).c_str(), serverId_.c_str()) != NATS_OK)
    return false;
  held_[partition] = {revision, sentAt};
  return true;
}

PartitionLeases::Renewal PartitionLeases::renew(int partition) {
  auto found = held_.find(partition);
  if (found == held_.end()) return Renewal::kLost;
  const std::string key = leaseKey(partition);
  const Clock::time_point sentAt = Clock::now();
  std::uint64_t revision = 0;
  if (kvStore_UpdateString(&revision, bucket_, key.c_str(), serverId_.c_str(), found->second.revision) ==
      NATS_OK) {
    found->second = {revision, sentAt};
    return Renewal::kHeld;
  }
  // Refused, or not answered: the key as it stands tells which.
  kvEntry* entry = nullptr;
  const natsStatus status = kvStore_Get(&entry, bucket_, key.c_str());
  Renewal renewal = Renewal::kUnknown;
  if (status == NATS_NOT_FOUND) {
    renewal = Renewal::kLost;  // lapsed, or deleted by hand
  } else if (status == NATS_OK && kvEntry_Revision(entry) != found->second.revision) {
    // Our own update, applied though its answer was lost, holds our ID;
    // no other server writes it.
    if (kvEntry_ValueString(entry) == serverId_ && kvEntry_Operation(entry) == kvOp_Put) {
      found->second = {kvEntry_Revision(entry), sentAt};
      renewal = Renewal::kHeld;
    } else {
      renewal = Renewal::kLost;
    }
  }
  if (entry) kvEntry_Destroy(entry);
  if (renewal == Renewal::kLost) held_.erase(found);
  return renewal;
}

void PartitionLeases::release(int partition) {
  auto found = held_.find(partition);
  if (found == held_.end()) return;
  deleteIfRevision(leaseKey(partition), found->second.revision);
  held_.erase(found);
}

void PartitionLeases::withdraw() {
  if (serverRevision_ != 0) deleteIfRevision(serverKey(serverId_), serverRevision_);
  serverRevision_ = 0;
}

bool PartitionLeases::deleteIfRevision(const std::string& key, std::uint64_t revision) {
  // What kvStore_Delete sends, with the revision it must still be at: a
  // lease taken over meanwhile stays its new holder's.
  const std::string subject = std::string("$KV.") + kLeaseBucket + "." + key;
  natsMsg* message = nullptr;
  natsStatus status = natsMsg_Create(&message, subject.c_str(), nullptr, nullptr, 0);
  if (status == NATS_OK) status = natsMsgHeader_Set(message, "KV-Operation", "DEL");
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.ExpectLastSubjectSeq = revision;
  options.MaxWait = kRequestMillis;
  jsPubAck* ack = nullptr;
  if (status == NATS_OK) status = js_PublishMsg(&ack, jetStream_, message, &options, nullptr);
  if (ack) jsPubAck_Destroy(ack);
  natsMsg_Destroy(message);
  return status == NATS_OK;
}

PartitionLeases::Clock::time_point PartitionLeases::heldUntil(int partition) const {
  auto found = held_.find(partition);
  return found == held_.end() ? Clock::time_point{} : found->second.sentAt + ttl_;
}

}  // namespace fmcorr
