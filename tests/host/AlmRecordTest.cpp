// The alarm handle's counting: copies add, releases subtract, the last
// release deletes the record exactly once, also across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/AlmRecord.h"

using namespace Korvufm;

namespace {

// Counts destructor runs for the whole process. It is atomic because several threads release
// records at once, and each test sets it to 0 before it starts.
std::atomic<int> g_destroyed{0};

struct Probe {
  int value = 0;
  ~Probe() { ++g_destroyed; }
};

using ProbeHandle = FMSmartPoint<Probe, FMSmartPointPoolLockStrategy<10>>;

}  // namespace

// The count follows the handles in scope: first, copy and assigned make 3, and the end of the
// inner block brings it back to 1.
TEST(AlmRecordHandle, CopiesShareOneRecordAndTheLastReleaseDeletesIt) {
  g_destroyed = 0;
  {
    ProbeHandle first(new Probe);
    EXPECT_EQ(first.useCount(), 1);
    {
      ProbeHandle copy = first;
      ProbeHandle assigned;
      assigned = copy;
      EXPECT_EQ(first.useCount(), 3);
      EXPECT_EQ(copy.get(), first.get());
      EXPECT_TRUE(assigned == first);
      copy->value = 5;
      EXPECT_EQ(first->value, 5);
    }
    EXPECT_EQ(first.useCount(), 1);
    // A move hands the record over, so the count stays at 1 and the source becomes null.
    ProbeHandle moved(std::move(first));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(moved.useCount(), 1);
    // This is the only handle, so an assignment that released the old record before taking the new
    // one would delete it here.
    moved = moved;  // self-assignment keeps the record
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(moved->value, 5);
  }
  EXPECT_EQ(g_destroyed, 1);

  ProbeHandle empty;
  EXPECT_TRUE(empty.isNull());
  EXPECT_EQ(empty.useCount(), 0);
  ProbeHandle fromNull(nullptr);
  EXPECT_TRUE(fromNull.isNull());
}

TEST(AlmRecordHandle, CountingAcrossThreadsDeletesOnceAfterTheLastRelease) {
  g_destroyed = 0;
  constexpr int kRecords = 50;
  constexpr int kThreads = 4;
  std::vector<ProbeHandle> shared;
  for (int i = 0; i < kRecords; ++i) shared.emplace_back(new Probe);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      // Each round takes two more handles on every record in each thread and drops them again.
      // After the join only the handle in shared may be left.
      for (int round = 0; round < 200; ++round) {
        std::vector<ProbeHandle> mine(shared.begin(), shared.end());
        std::vector<ProbeHandle> more = mine;
      }
    });
  go = true;
  for (std::thread& th : threads) th.join();
  for (const ProbeHandle& h : shared) EXPECT_EQ(h.useCount(), 1);
  EXPECT_EQ(g_destroyed, 0);

  // Each thread drops the last copies of its own share of the records at once.
  std::vector<std::vector<ProbeHandle>> parts(kThreads);
  // Records are dealt out in turn, so record 5 goes to thread 1. For now each has two handles.
  for (int i = 0; i < kRecords; ++i) parts[i % kThreads].push_back(shared[i]);
  // From here the handles in parts are the last ones, so the deletions happen in the threads
  // below.
  shared.clear();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&parts, t] { parts[t].clear(); });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(g_destroyed, kRecords);
}
