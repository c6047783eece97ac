// Two engines correlating on their own threads while a third classifies and
// changes periods, with clear records spilling across engines' buffers: no
// deadlock, no race, and every alarm comes back exactly once.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "CycleFixture.h"
#include "host/Settings.h"

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateEngine;

class AlarmCycleConcurrency : public fmtest::CycleFixture {};

TEST_F(AlarmCycleConcurrency, ConcurrentEnginesLoseNoAlarm) {
  Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(2);
  // The sink runs on whichever thread hands alarms back, so the map needs its own lock.
  std::mutex seenMutex;
  std::map<long, int> seen;  // CSN -> times handed back
  CCorrelateBuff::setOutSink([&](const AlmList& alarms) {
    std::lock_guard<std::mutex> lock(seenMutex);
    for (const AlmHandle& a : alarms) {
      if (a->lMark != -2) ++seen[a->lCsn];  // settlement's own clear records are extra
    }
  });
  CCorrelateEngine* engines[2] = {CCorrelateEngine::Instance(0), CCorrelateEngine::Instance(1)};
  // Removes each child that finds a root on the same NE, so alarms leave by the rule as well as by
  // the end of their period.
  const std::string rule =
      "RULE tesk_adv_cor_1\n{\nCCorrelateObject a;\nCCorrelateObject b;\nFACT\n{\na.AlmId == 100;\n"
      "b.AlmId == 200;\na.NEFDN == b.NEFDN;\n}\nACT\n{\nAPPLY\n{\nb.Tag = 1;\n}\nREMOVE b;\n}\n}\n";
  for (CCorrelateEngine* e : engines) {
    // Periods of two seconds are short enough for alarms to run out while later batches are still
    // coming in.
    ASSERT_EQ(e->registerRule(rule, VT_RULE_TYPE_NORMAL), 0);
    e->addRulePeriod(AlarmInfo_t(1, 100), 2);
    e->addRulePeriod(AlarmInfo_t(1, 200), 2);
    CCorrelateBuff::Instance(e->getEngineID())->setNoCorCapacity(20);  // small, so clear records spill over
  }

  constexpr int kBatches = 40;
  constexpr int kPerBatch = 25;
  std::atomic<bool> done{false};
  auto correlate = [&](int engineNo) {
    for (int b = 0; b < kBatches; ++b) {
      AlmList batch;
      for (int k = 0; k < kPerBatch; ++k) {
        // Keeps every CSN unique, which the counting relies on: k stays below 100 and a whole
        // engine below 1,000,000. Engine 1, batch 3, k 7 gives 1000307.
        const long csn = engineNo * 1'000'000 + b * 100 + k;
        // Five alarms of each batch are clear records, 200 per engine over the run, against
        // buffers that hold 20.
        const bool clear = k % 5 == 4;
        AlmHandle a = alarm(csn, 1, k % 2 ? 200 : 100, "NE=" + std::to_string(k % 3),
                            clear ? Korvufm::ALM_KIND_CLEAR : Korvufm::ALM_KIND_FAULT);
        // The batch goes straight to processAlarms without ClassifyAlarms, so the 2 of the
        // registered periods is set by hand.
        a->setAckOperator(2);
        batch.push_back(a);
      }
      engines[engineNo]->processAlarms(batch);
      // Both threads move the same clock, so for either engine more than one second can pass
      // between two of its steps.
      Korvufm::HostClock::instance().advanceSeconds(1);
      engines[engineNo]->NextTime(0);
    }
  };
  std::thread classifier([&] {
    long n = 0;
    while (!done.load()) {
      for (CCorrelateEngine* e : engines) {
        // These two are only classified and never processed, so their negative numbers do not
        // reach the sink or the count.
        AlmList analysable{alarm(-1, 1, 100), alarm(-2, 1, 300)}, back;
        e->ClassifyAlarms(analysable, back);
        // Touches ids 300 to 306 only. The periods of 100 and 200, on which the correlating
        // threads depend, stay in place while the same tables are being changed.
        e->addRulePeriod(AlarmInfo_t(1, 300 + n % 7), 5);
        e->delRulePeriod(AlarmInfo_t(1, 300 + n % 7), 5);
        long p = 0;
        e->isExistAlmInfo(AlarmInfo_t(1, 100), p);
      }
      ++n;
    }
  });
  std::thread t0(correlate, 0), t1(correlate, 1);
  t0.join();
  t1.join();
  // Set only after both workers have ended, so the classifier competes with them for their whole
  // run.
  done = true;
  classifier.join();

  // Well past the two-second periods, so the facts still held are settled before anything is
  // counted.
  Korvufm::HostClock::instance().advanceSeconds(10);
  for (CCorrelateEngine* e : engines) e->NextTime(0);
  for (long id = 0; id < 2; ++id) {  // clear records kept by a buffer count as handed back
    AlmList kept;
    CCorrelateBuff::Instance(id)->takeNoCorRecords(kept);
    std::lock_guard<std::mutex> lock(seenMutex);
    for (const AlmHandle& a : kept) ++seen[a->lCsn];
  }
  // The sink refers to locals of this test and must be gone before they are.
  CCorrelateBuff::setOutSink(nullptr);

  // The size shows that none of the 2 x 40 x 25 = 2000 alarms is lost, and the loop that none came
  // back twice.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(2 * kBatches * kPerBatch));
  for (const auto& [csn, times] : seen) EXPECT_EQ(times, 1) << "csn " << csn;
  for (CCorrelateEngine* e : engines) EXPECT_EQ(e->GetObjectCount(), 0);
}
