// The correlation task: batches into processAlarms, the no-correlation queue
// handed out in one call, the clock tick once per host-clock second, and the
// task's own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/HostClock.h"

using namespace Korvufm;

namespace {

AlmList alarmsWithCsns(int first, int count) {
  AlmList alarms;
  for (int i = 0; i < count; ++i) {
    alarms.push_back(makeAlarm());
    alarms.back()->lCsn = first + i;
  }
  return alarms;
}

std::vector<int> csnsOf(const AlmList& alarms) {
  std::vector<int> csns;
  for (const AlmHandle& a : alarms) csns.push_back(a->lCsn);
  return csns;
}

// What the task handed to the engine.
struct EngineProbe {
  // Needed when the task runs on its own thread and calls the recorders while the test reads.
  // Tests that call step themselves stay on one thread and read the vectors directly.
  std::mutex mutex;
  std::vector<std::vector<int>> batches;
  std::vector<long> nextTimeArgs;
  // Takes the lock itself, so it must not be called with the mutex held.
  std::size_t alarms() {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (const auto& b : batches) n += b.size();
    return n;
  }
};

class CorrelateTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CCorrelateBuff::resetAll();
    // The clock stands still until a test moves it, so slow test runs cannot cause extra ticks.
    HostClock::instance().useManual(1'000'000'000);
  }
  void TearDown() override {
    CCorrelateBuff::resetAll();
    HostClock::instance().useWallClock();
  }
  // The callback keeps a pointer to the fixture. The tests hold the task as a local object, so it
  // is gone before probe is.
  std::function<void(const AlmList&)> recordBatches() {
    return [this](const AlmList& batch) {
      std::lock_guard<std::mutex> lock(probe.mutex);
      probe.batches.push_back(csnsOf(batch));
    };
  }
  std::function<void(long)> recordNextTime() {
    return [this](long arg) {
      std::lock_guard<std::mutex> lock(probe.mutex);
      probe.nextTimeArgs.push_back(arg);
    };
  }
  EngineProbe probe;
};

}  // namespace

// 250 alarms with a batch size of 100 make batches of 100, 100 and 50. The first and last CSN show
// that the order is kept across them.
TEST_F(CorrelateTaskTest, DrainsTheInputQueueInBatches) {
  CCorrelateTask task(2, recordBatches(), recordNextTime(), 100);
  CCorrelateBuff::Instance(2)->AddInRecords(alarmsWithCsns(1, 250));
  CCorrelateBuff::Instance(1)->AddInRecords(alarmsWithCsns(1000, 5));  // another engine's

  EXPECT_EQ(task.step(), 250u);
  ASSERT_EQ(probe.batches.size(), 3u);
  EXPECT_EQ(probe.batches[0].size(), 100u);
  EXPECT_EQ(probe.batches[1].size(), 100u);
  EXPECT_EQ(probe.batches[2].size(), 50u);
  EXPECT_EQ(probe.batches[0].front(), 1);
  EXPECT_EQ(probe.batches[2].back(), 250);
  EXPECT_EQ(CCorrelateBuff::Instance(2)->inCount(), 0u);
  EXPECT_EQ(CCorrelateBuff::Instance(1)->inCount(), 5u);

  EXPECT_EQ(task.step(), 0u);  // nothing queued: no empty batch
  EXPECT_EQ(probe.batches.size(), 3u);
  EXPECT_EQ(task.steps(), 2u);
  EXPECT_EQ(task.processed(), 250u);
}

TEST_F(CorrelateTaskTest, TheTaskBatchBoundsEveryPassWhateverWasQueuedAtOnce) {
  // 250 alarms queued in one go, as a replay's --batch of 250 queues them:
  // whole passes of the task batch, then the rest.
  struct Case {
    std::size_t batchSize;
    std::size_t wholePasses;
    std::size_t rest;
  };
  for (const Case& c :
       {Case{1, 250, 0}, Case{7, 35, 5}, Case{100, 2, 50}, Case{250, 1, 0}, Case{1000, 0, 250}}) {
    CCorrelateBuff::resetAll();
    std::vector<std::size_t> passes;
    std::vector<std::int64_t> clocks;
    CCorrelateTask task(
        0,
        [&](const AlmList& batch) {
          passes.push_back(batch.size());
          clocks.push_back(HostClock::instance().nowMillis());
        },
        nullptr, c.batchSize);
    CCorrelateBuff::Instance(0)->AddInRecords(alarmsWithCsns(1, 250));
    EXPECT_EQ(task.step(), 250u);
    std::vector<std::size_t> expected(c.wholePasses, c.batchSize);
    if (c.rest > 0) expected.push_back(c.rest);
    EXPECT_EQ(passes, expected) << "task batch " << c.batchSize;
    // Every pass of one step runs at the same clock.
    EXPECT_EQ(std::count(clocks.begin(), clocks.end(), clocks.front()), static_cast<long>(clocks.size()));
  }
}

// A step handles only what was queued when it began. Four alarms in batches of 2 make two calls,
// each call queues two more, and those four are left for the next step.
TEST_F(CorrelateTaskTest, AlarmsQueuedDuringAStepWaitForTheNext) {
  CCorrelateBuff* buff = CCorrelateBuff::Instance(0);
  int calls = 0;
  CCorrelateTask task(
      0,
      [&](const AlmList& batch) {
        // A producer that keeps pace with every batch must not hold the step forever.
        if (++calls < 100) buff->AddInRecords(alarmsWithCsns(500 + calls, static_cast<int>(batch.size())));
      },
      nullptr, 2);
  buff->AddInRecords(alarmsWithCsns(1, 4));
  EXPECT_EQ(task.step(), 4u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(buff->inCount(), 4u);
}

// The queue is handed out after the batches, so alarms put there by the callback go out in the
// same step, behind 7 and 8 which were waiting before.
TEST_F(CorrelateTaskTest, HandsTheNoCorrelationQueueOutInOneCallAfterTheBatches) {
  CCorrelateBuff* buff = CCorrelateBuff::Instance(1);
  for (const AlmHandle& a : alarmsWithCsns(7, 2)) buff->AddNoCorRecords(a);
  // As processAlarms does with clear records: they join the same step's hand-out.
  CCorrelateTask task(
      1,
      [buff](const AlmList& batch) {
        for (const AlmHandle& a : batch) buff->AddNoCorRecords(a);
      },
      nullptr);
  buff->AddInRecords(alarmsWithCsns(20, 3));

  task.step();
  // One call for all five alarms, not one for each.
  EXPECT_EQ(CCorrelateBuff::outCalls(), 1u);
  AlmList out;
  CCorrelateBuff::drainOut(out);
  EXPECT_EQ(csnsOf(out), (std::vector<int>{7, 8, 20, 21, 22}));
  EXPECT_EQ(buff->noCorCount(), 0u);

  task.step();  // nothing held: no call at all
  EXPECT_EQ(CCorrelateBuff::outCalls(), 1u);
}

TEST_F(CorrelateTaskTest, NextTimeOnlyWhenTheClockSecondMoved) {
  HostClock& clock = HostClock::instance();
  // Set before the task is built, so that the first step falls in the same second and brings no
  // tick.
  clock.setMillis(1'000'000'100);
  CCorrelateTask task(3, recordBatches(), recordNextTime());
  struct Case {
    std::int64_t millis;
    std::size_t callsAfter;
  };
  // Same second, still the same, next second, twice in it, ten seconds on, back in time.
  for (const Case& c :
       {Case{1'000'000'100, 0}, Case{1'000'000'999, 0}, Case{1'000'001'000, 1}, Case{1'000'001'500, 1},
        Case{1'000'011'000, 2}, Case{1'000'011'000, 2}, Case{1'000'005'000, 3}}) {
    clock.setMillis(c.millis);
    task.step();
    EXPECT_EQ(probe.nextTimeArgs.size(), c.callsAfter) << "at " << c.millis;
  }
  // Each call gets the argument 0, not the time that has passed.
  EXPECT_EQ(probe.nextTimeArgs, (std::vector<long>{0, 0, 0}));
  EXPECT_EQ(task.nextTimeCalls(), 3u);
}

// ID 5 has no buffer. The clock is moved so that a tick would be due, which shows that the step
// leaves that out as well.
TEST_F(CorrelateTaskTest, AnEngineIdWithoutBufferDoesNothing) {
  CCorrelateTask task(5, recordBatches(), recordNextTime());
  HostClock::instance().advanceSeconds(2);
  EXPECT_EQ(task.step(), 0u);
  EXPECT_TRUE(probe.batches.empty());
  EXPECT_TRUE(probe.nextTimeArgs.empty());
}

TEST_F(CorrelateTaskTest, OwnThreadStepsUntilStopped) {
  CCorrelateTask task(4, recordBatches(), recordNextTime(), 10);
  task.start(std::chrono::milliseconds(1));
  task.start(std::chrono::milliseconds(1));  // already running: ignored
  EXPECT_TRUE(task.isRunning());

  CCorrelateBuff* buff = CCorrelateBuff::Instance(4);
  std::thread producer([buff] {
    for (int i = 0; i < 20; ++i) buff->AddInRecords(alarmsWithCsns(i * 10, 10));
  });
  producer.join();
  // Moved once only. The thread makes many steps in the new second, but just one of them may call
  // nextTime.
  HostClock::instance().advanceSeconds(1);
  // Measured with the steady clock, since the host clock is manual here and does not run by
  // itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((probe.alarms() < 200 || task.nextTimeCalls() == 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stopped before the counts are compared, so that no further step can change them.
  task.stop();
  EXPECT_FALSE(task.isRunning());
  EXPECT_EQ(probe.alarms(), 200u);
  EXPECT_EQ(task.nextTimeCalls(), 1u);

  const std::size_t stepsAtStop = task.steps();
  // Long enough for many steps at the period of 1 ms, so a thread that was still running would
  // show in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(task.steps(), stepsAtStop);
  task.stop();  // a second stop is harmless

  // The thread may be in its wait of an hour when the test ends, so the destructor has to wake it
  // and not just wait for it.
  task.start(std::chrono::hours(1));  // a restart; the destructor ends it without waiting an hour
}
