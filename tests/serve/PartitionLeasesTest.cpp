// The leases in the key-value bucket: one holder at a time, a lease that
// lapses when not renewed, and compare-and-set on every change.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "PrivateNatsServer.h"
#include "serve/PartitionLeases.h"

namespace {

using namespace fmcorr;
using Renewal = PartitionLeases::Renewal;

// Sets named PartitionLeases holders against each other on a private NATS server and checks who
// may take, renew and release a partition. A test starts the server, connects, and opens each
// holder before it takes anything. Holders share one connection where only their names matter, and
// get one each where they race. Leases are also deleted straight from the bucket, so that a holder
// acts on a revision that is no longer current.
class PartitionLeasesTest : public ::testing::Test {
 protected:
  // EXPECT, because a function that returns a value cannot use ASSERT. On failure the caller gets
  // null and has to stop the test itself.
  std::unique_ptr<NatsConnection> connect() {
    std::string error;
    auto nats = NatsConnection::open(server_.url(), "lease-test", false, error);
    EXPECT_TRUE(nats) << error;
    return nats;
  }
  fmtest::PrivateNatsServer server_;
};

TEST_F(PartitionLeasesTest, OneServerHoldsALeaseAndChangesAreCompareAndSet) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-leases", 4);
  auto nats = connect();
  ASSERT_TRUE(nats);
  std::string error;
  PartitionLeases a(*nats, "a", 5), b(*nats, "b", 5);
  ASSERT_TRUE(a.open(1, error)) << error;
  ASSERT_TRUE(b.open(1, error)) << "the bucket found: " << error;
  ASSERT_TRUE(a.announce(error) && b.announce(error)) << error;

  ASSERT_TRUE(a.take(1));
  EXPECT_FALSE(b.take(1)) << "held by a";
  EXPECT_TRUE(b.take(2));
  EXPECT_EQ(a.renew(1), Renewal::kHeld);
  // Each renewal writes a new revision, so the second succeeds only if a kept the revision of the
  // first.
  EXPECT_EQ(a.renew(1), Renewal::kHeld);
  PartitionLeases::Census census;
  ASSERT_TRUE(a.census(census));
  EXPECT_EQ(census.liveServers, 2);
  // a holds 1 and b holds 2, so a's census has to count more than its own leases.
  EXPECT_EQ(census.heldPartitions, (std::set<int>{1, 2}));

  // Taken away (by hand here): a's next renewal finds it lost, and a's
  // release leaves the new holder's lease alone.
  kvStore* bucket = nullptr;
  ASSERT_EQ(js_KeyValue(&bucket, nats->jetStream(), kLeaseBucket), NATS_OK);
  ASSERT_EQ(kvStore_Delete(bucket, leaseKey(1).c_str()), NATS_OK);
  ASSERT_TRUE(b.take(1));
  EXPECT_EQ(a.renew(1), Renewal::kLost);
  // A new partition for the release: no renewal has told a that 3 is gone.
  ASSERT_TRUE(a.take(3));
  ASSERT_EQ(kvStore_Delete(bucket, leaseKey(3).c_str()), NATS_OK);
  ASSERT_TRUE(b.take(3));
  a.release(3);  // a's revision is stale: nothing happens
  kvEntry* entry = nullptr;
  ASSERT_EQ(kvStore_Get(&entry, bucket, leaseKey(3).c_str()), NATS_OK);
  EXPECT_STREQ(kvEntry_ValueString(entry), "b");
  kvEntry_Destroy(entry);

  // Released by its holder: free for another at once.
  b.release(2);
  EXPECT_TRUE(a.take(2));
  b.withdraw();
  ASSERT_TRUE(a.census(census));
  EXPECT_EQ(census.liveServers, 1);
  kvStore_Destroy(bucket);

  // The bucket was made with a TTL of 5 s, so a holder asking for 7 is turned away.
  PartitionLeases otherTtl(*nats, "c", 7);
  EXPECT_FALSE(otherTtl.open(1, error));
  EXPECT_NE(error.find("--lease-seconds 7"), std::string::npos) << error;
}

TEST_F(PartitionLeasesTest, ALeaseNotRenewedLapsesAfterItsTtl) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-lapse", 4);
  auto nats = connect();
  ASSERT_TRUE(nats);
  std::string error;
  PartitionLeases a(*nats, "a", 3), b(*nats, "b", 3);
  ASSERT_TRUE(a.open(1, error) && b.open(1, error)) << error;
  // Read before the take, so the lease cannot start earlier than this and the time measured below
  // never understates its life.
  const auto taken = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.take(0));
  EXPECT_LE(a.heldUntil(0), taken + std::chrono::seconds(3) + std::chrono::milliseconds(500));
  EXPECT_FALSE(b.take(0));
  // Not before the TTL; then soon after it.
  bool tookOver = false;
  // 3 s of TTL plus 5 s of patience for the server to drop the key.
  while (!tookOver && std::chrono::steady_clock::now() < taken + std::chrono::seconds(8)) {
    tookOver = b.take(0);
    if (!tookOver) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - taken).count();
  ASSERT_TRUE(tookOver);
  EXPECT_GE(after, 2.9);
  EXPECT_EQ(a.renew(0), Renewal::kLost);
  std::cout << "lease of TTL 3 s taken over after " << after << " s\n";
}

}  // namespace

namespace {

TEST_F(PartitionLeasesTest, ServersStartingTogetherAllOpenTheOneBucket) {
  FMTEST_START_NATS_OR_SKIP(server_, "fmc-leases-race", 4);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<NatsConnection>> connections;
    std::vector<std::unique_ptr<PartitionLeases>> leases;
    for (int i = 0; i < 8; ++i) {
      connections.push_back(connect());
      ASSERT_TRUE(connections.back());
      leases.push_back(std::make_unique<PartitionLeases>(*connections.back(), "s" + std::to_string(i), 5));
    }
    // Sized before the threads start; each writes only its own element, so no lock is needed.
    std::vector<std::string> errors(leases.size());
    std::vector<std::thread> starts;
    for (std::size_t i = 0; i < leases.size(); ++i)
      starts.emplace_back([&, i] { leases[i]->open(1, errors[i]); });
    for (std::thread& start : starts) start.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "") << "round " << round;
    // The holders go before their bucket and connections. Deleting the bucket makes the next round
    // race to create it again.
    leases.clear();
    js_DeleteKeyValue(connections.front()->jetStream(), "fmcorr_leases");
  }
}

}  // namespace
