// The correlation buffers: engine slots, queue order, refusal at capacity, the
// CSNs under correlation, the output, and batch locks that never block the
// buffers' own operations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "host/CorrelateBuff.h"

using namespace Korvufm;

namespace {

AlmHandle alarmWithCsn(int csn) {
  AlmHandle alarm = makeAlarm();
  alarm->lCsn = csn;
  return alarm;
}

// The CSNs run upward from first, so a list's order can be read from its numbers: (4, 2) gives 4
// and 5.
AlmList alarmsWithCsns(int first, int count) {
  AlmList alarms;
  for (int i = 0; i < count; ++i) alarms.push_back(alarmWithCsn(first + i));
  return alarms;
}

std::vector<int> csnsOf(const AlmList& alarms) {
  std::vector<int> csns;
  for (const AlmHandle& a : alarms) csns.push_back(a->lCsn);
  return csns;
}

// The buffers, the output and the sink are static and outlive a test. They are reset before each
// test for a known start, and after it so that no records or sink are left for the next one.
class CorrelateBuffTest : public ::testing::Test {
 protected:
  void SetUp() override { CCorrelateBuff::resetAll(); }
  void TearDown() override { CCorrelateBuff::resetAll(); }
};

}  // namespace

// Valid IDs are 0 to 4. Each gives the same buffer on every call and a different one from its
// neighbour, and an ID outside the range gives null.
TEST_F(CorrelateBuffTest, FiveEngineSlotsAndNothingOutside) {
  for (long id = 0; id < 5; ++id) {
    ASSERT_NE(CCorrelateBuff::Instance(id), nullptr);
    EXPECT_EQ(CCorrelateBuff::Instance(id), CCorrelateBuff::Instance(id));
    if (id > 0) {
      EXPECT_NE(CCorrelateBuff::Instance(id), CCorrelateBuff::Instance(id - 1));
    }
  }
  for (long id : {-1L, 5L, 1000L}) EXPECT_EQ(CCorrelateBuff::Instance(id), nullptr) << id;
}

TEST_F(CorrelateBuffTest, InputQueueIsFirstInFirstOutInPieces) {
  CCorrelateBuff* buff = CCorrelateBuff::Instance(0);
  buff->AddInRecords(alarmsWithCsns(1, 3));
  buff->AddInRecords(alarmsWithCsns(4, 2));
  EXPECT_EQ(buff->inCount(), 5u);

  // Holds one alarm already, to show that taking appends to the caller's list.
  AlmList out{alarmWithCsn(99)};
  // The second argument is an upper limit. The first call takes 1 and 2, the next gets the
  // remaining three although it asks for 10, and the last finds nothing.
  EXPECT_EQ(buff->takeInRecords(out, 2), 2u);
  EXPECT_EQ(buff->takeInRecords(out, 10), 3u);
  EXPECT_EQ(buff->takeInRecords(out, 10), 0u);
  EXPECT_EQ(csnsOf(out), (std::vector<int>{99, 1, 2, 3, 4, 5}));  // appended, not replaced
  EXPECT_EQ(CCorrelateBuff::Instance(1)->inCount(), 0u);          // engines do not share queues
}

TEST_F(CorrelateBuffTest, NoCorrelationQueueRefusesAtCapacityAndKeepsOrder) {
  CCorrelateBuff* buff = CCorrelateBuff::Instance(2);
  EXPECT_EQ(buff->noCorCapacity(), CCorrelateBuff::kDefaultNoCorCapacity);
  // A small limit, so that the fourth alarm is refused.
  buff->setNoCorCapacity(3);
  for (int csn = 1; csn <= 3; ++csn) EXPECT_TRUE(buff->AddNoCorRecords(alarmWithCsn(csn)));
  AlmHandle refused = alarmWithCsn(4);
  EXPECT_FALSE(buff->AddNoCorRecords(refused));
  // A count of 1 shows that the queue kept no handle to the alarm it turned down.
  EXPECT_EQ(refused.useCount(), 1);  // a refused alarm stays with the caller only
  EXPECT_EQ(buff->noCorRefusals(), 1u);

  AlmList out;
  EXPECT_EQ(buff->takeNoCorRecords(out), 3u);
  EXPECT_EQ(csnsOf(out), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(buff->AddNoCorRecords(refused));  // room again
  // The limit may be set below what is already queued: one alarm is held here, and the next is
  // still refused.
  buff->setNoCorCapacity(0);
  EXPECT_FALSE(buff->AddNoCorRecords(alarmWithCsn(5)));
}

// A CSN added twice must be deleted twice before it stops being under correlation. The count
// covers additions, so 7, 7 and 8 make 3.
TEST_F(CorrelateBuffTest, CsnsUnderCorrelationAreCountedPerAddition) {
  CCorrelateBuff* buff = CCorrelateBuff::Instance(1);
  buff->AddCorrAlmCsn(7);
  buff->AddCorrAlmCsn(7);
  buff->AddCorrAlmCsn(8);
  EXPECT_EQ(buff->corrAlmCsnCount(), 3u);
  buff->DelCorrAlmCsn(7);
  EXPECT_TRUE(buff->isUnderCorrelation(7));
  buff->DelCorrAlmCsn(7);
  EXPECT_FALSE(buff->isUnderCorrelation(7));
  buff->DelCorrAlmCsn(12345);  // unknown: nothing happens
  EXPECT_EQ(buff->corrAlmCsnCount(), 1u);
  // Engine 1 still holds 8 here, but engine 0 does not see it.
  EXPECT_FALSE(CCorrelateBuff::Instance(0)->isUnderCorrelation(8));

  // With this switch on, the delete throws, but only after it has removed the CSN, as the last
  // check shows.
  buff->setThrowOnDelCorrAlmCsn(true);
  EXPECT_THROW(buff->DelCorrAlmCsn(8), std::runtime_error);
  EXPECT_FALSE(buff->isUnderCorrelation(8));
}

TEST_F(CorrelateBuffTest, OutputQueuesInOrderOrGoesToTheSink) {
  CCorrelateBuff::AddOutRecords(alarmsWithCsns(10, 2));
  CCorrelateBuff::AddOutRecords(alarmsWithCsns(20, 1));
  EXPECT_EQ(CCorrelateBuff::outCalls(), 2u);
  EXPECT_EQ(CCorrelateBuff::outCount(), 3u);
  AlmList out;
  EXPECT_EQ(CCorrelateBuff::drainOut(out), 3u);
  EXPECT_EQ(csnsOf(out), (std::vector<int>{10, 11, 20}));
  EXPECT_EQ(CCorrelateBuff::outCount(), 0u);

  std::vector<std::vector<int>> sinkCalls;
  CCorrelateBuff::setOutSink([&](const AlmList& alarms) { sinkCalls.push_back(csnsOf(alarms)); });
  CCorrelateBuff::AddOutRecords(alarmsWithCsns(30, 3));
  CCorrelateBuff::AddOutRecords(AlmList());
  EXPECT_EQ(sinkCalls, (std::vector<std::vector<int>>{{30, 31, 32}}));
  EXPECT_EQ(CCorrelateBuff::outCount(), 0u);
  EXPECT_EQ(CCorrelateBuff::outCalls(), 4u);

  CCorrelateBuff::setOutSink(nullptr);
  CCorrelateBuff::AddOutRecords(alarmsWithCsns(40, 1));
  EXPECT_EQ(CCorrelateBuff::outCount(), 1u);

  // A list the caller keeps is copied; one handed over is taken, in order either way.
  const AlmList kept = alarmsWithCsns(50, 2);
  CCorrelateBuff::AddOutRecords(kept);
  AlmList handedOver = alarmsWithCsns(60, 2);
  CCorrelateBuff::AddOutRecords(std::move(handedOver));
  EXPECT_EQ(csnsOf(kept), (std::vector<int>{50, 51}));
  out.clear();
  EXPECT_EQ(CCorrelateBuff::drainOut(out), 5u);
  EXPECT_EQ(csnsOf(out), (std::vector<int>{40, 50, 51, 60, 61}));
  EXPECT_EQ(CCorrelateBuff::outCalls(), 7u);
}

TEST_F(CorrelateBuffTest, ResetAllEmptiesEveryBufferAndRestoresDefaults) {
  CCorrelateBuff* buff = CCorrelateBuff::Instance(4);
  buff->AddInRecords(alarmsWithCsns(1, 2));
  buff->setNoCorCapacity(1);
  buff->AddNoCorRecords(alarmWithCsn(3));
  buff->AddCorrAlmCsn(3);
  CCorrelateBuff::AddOutRecords(alarmsWithCsns(5, 1));
  // A sink that drops everything. If it outlived the reset, the last check would find 0 alarms
  // waiting and not 1.
  CCorrelateBuff::setOutSink([](const AlmList&) {});
  CCorrelateBuff::resetAll();
  // The pointer from before the reset is still used, since resetAll empties the buffers in place.
  EXPECT_EQ(buff->inCount(), 0u);
  EXPECT_EQ(buff->noCorCount(), 0u);
  EXPECT_EQ(buff->noCorCapacity(), CCorrelateBuff::kDefaultNoCorCapacity);
  EXPECT_EQ(buff->corrAlmCsnCount(), 0u);
  EXPECT_EQ(CCorrelateBuff::outCalls(), 0u);
  CCorrelateBuff::AddOutRecords(alarmsWithCsns(6, 1));
  EXPECT_EQ(CCorrelateBuff::outCount(), 1u);  // the sink is gone
}

// Two engines' batches, each holding its own batch lock, call into the other
// engine's buffer at the same time. If any buffer operation took the batch
// lock, both would wait forever.
TEST_F(CorrelateBuffTest, BatchLocksNeverBlockOtherEnginesOperations) {
  constexpr int kRounds = 200;
  std::atomic<int> holding{0};
  auto batch = [&](long own, long other) {
    // Held until the lambda returns, so each thread keeps its own engine's batch lock during all
    // its calls into the other engine.
    Lock_Guard guard(CCorrelateBuff::Instance(own)->getLock());
    ++holding;
    while (holding.load() < 2) std::this_thread::yield();  // both locks are held now
    CCorrelateBuff* peer = CCorrelateBuff::Instance(other);
    for (int i = 0; i < kRounds; ++i) {
      // Engine 1 in round 5 uses CSN 1005, so the two threads never share a number.
      const int csn = static_cast<int>(own * 1000 + i);
      peer->AddNoCorRecords(alarmWithCsn(csn));
      peer->AddCorrAlmCsn(csn);
      peer->DelCorrAlmCsn(csn);
      AlmList taken;
      peer->takeInRecords(taken, 1);
      CCorrelateBuff::AddOutRecords(alarmsWithCsns(csn, 1));
    }
  };
  // The joins run in a task of their own because join has no time limit, while a future can be
  // waited on for 30 seconds.
  auto done = std::async(std::launch::async, [&] {
    std::thread a(batch, 0, 1);
    std::thread b(batch, 1, 0);
    a.join();
    b.join();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: a buffer operation waits for a batch lock\n");
    std::abort();  // the stuck threads cannot be joined
  }
  // Each engine's queue was filled by the other thread with 200 alarms. The output is shared by
  // both and holds 400.
  EXPECT_EQ(CCorrelateBuff::Instance(0)->noCorCount(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(CCorrelateBuff::Instance(1)->noCorCount(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(CCorrelateBuff::outCount(), static_cast<std::size_t>(2 * kRounds));
}

// Order is promised only within one producer. Alarms of different producers may mix in any way.
TEST_F(CorrelateBuffTest, ConcurrentProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 500;
  CCorrelateBuff* buff = CCorrelateBuff::Instance(3);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([buff, p] {
      // The CSN carries producer and position: 200003 is alarm 3 of producer 2.
      for (int i = 0; i < kPerProducer; ++i) buff->AddInRecords(AlmList{alarmWithCsn(p * 100000 + i)});
    });
  AlmList consumed;
  std::thread consumer([&] {
    // Only this thread touches consumed until the join. It takes up to 7 at a time, so the pieces
    // do not line up with the single additions.
    while (consumed.size() < static_cast<std::size_t>(kProducers * kPerProducer))
      if (buff->takeInRecords(consumed, 7) == 0) std::this_thread::yield();
  });
  for (std::thread& t : producers) t.join();
  consumer.join();
  // The position expected next from each producer. A lost, doubled or swapped alarm breaks the
  // sequence.
  std::vector<int> next(kProducers, 0);
  for (const AlmHandle& a : consumed) {
    const int p = a->lCsn / 100000;
    EXPECT_EQ(a->lCsn % 100000, next[p]) << "producer " << p;
    ++next[p];
  }
}
