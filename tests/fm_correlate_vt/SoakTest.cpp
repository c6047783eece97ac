// The library driven as an FM server drives it, on the wall clock, for a few
// seconds (FMC_SOAK_SECONDS for longer): each of five engines' correlation
// tasks on a thread of its own, several alarm threads calling the product
// entry at once, a return thread taking the records handed back through
// function type 2, a rule-management thread adding, deleting and adding again
// rules every few milliseconds so that they move between engines, and a
// maintenance thread storing and aging correlation IDs. Every alarm must come
// back exactly once, nothing may hang (a watchdog ends the process), and the
// table must hold the IDs the merger queued, less what aging may delete and
// what the bound of the store queue gave up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "RuleEngineMgrAccess.h"
#include "TestDatabase.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "host/AlarmLogMgr.h"
#include "host/CorRuleLog.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/CurAlmMgr.h"
#include "host/HostClock.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateEngine;
using Korvufm::CorrelateRule_t;
using Korvufm::CorRuleID_t;
using Korvufm::CProcessAlmCorrId;
using Korvufm::CProcessAlmCorrIdMgr;
using Korvufm::CRuleEngineMgr;
using Korvufm::ProductAlarmProcessImpl;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kEngines = 5;
constexpr int kAlarmThreads = 3;
constexpr long kRecordLimit = 4000;     // small, so that aging cuts index and table
constexpr std::size_t kHistory = 3000;  // alarms the history keeps: older IDs may be aged out
constexpr int kAlarmsPerBatch = 4;
// Alarms waiting for the engines or the return thread at most before the
// alarm threads wait: as the FM server's inflow control, it keeps the tail of
// the soak short on a slow machine (a sanitizer, two cores).
constexpr std::size_t kBacklog = 2000;
constexpr auto kTaskPeriod = std::chrono::milliseconds(5);

int soakSeconds() {
  const char* text = std::getenv("FMC_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 8;
}

// Rules as operators write them are translated by the manager (fmtest::xmlRule);
// their periods are short so that held alarms retire soon after the alarms stop.
// Root (1,100) and partner (1,400) on one NE paired: correlation IDs for both.
CorrelateRule_t pairRule() {
  CorrelateRule_t r = fmtest::kindRule(4, {100, 400}, 1);
  r.ruleText =
      "RULE tesk_adv_cor_4\n{\nCCorrelateObject a;\nCCorrelateObject b;\n"
      "FACT\n{\na.GroupID == 1;\na.AlmId == 100;\nb.GroupID == 1;\nb.AlmId == 400;\n"
      "a.MatchNEFDN(b.NEFDN) != 0;\n}\n"
      "ACT\n{\nAPPLY\n{\na.BrotherAlm(b, 0);\n}\n}\n}\n";
  return r;
}

// Rule 2 (root (1,200) raised by (1,300)) sits alone until rule 3, on (1,100)
// and (1,200), joins rule 1's engine and pulls it over. Rule 5 masks (1,900)
// under (1,800) on its NE; rule 7 stands alone.
CorrelateRule_t anchorRule() { return fmtest::kindRule(1, {100}, 1); }
CorrelateRule_t movingRule() {
  return fmtest::xmlRule(
      2, fmtest::rootAndChildOnOneNe(200, 300) + "<action type=\"raise-level\" object=\"1\"/>", 2);
}
CorrelateRule_t linkingRule() { return fmtest::kindRule(3, {100, 200}, 1); }
CorrelateRule_t maskRule() {
  return fmtest::xmlRule(
      5,
      fmtest::rootAndChildOnOneNe(800, 900) +
          "<action type=\"raise-level\" object=\"1\"/><action type=\"mask\" object=\"2\"/>",
      1);
}
CorrelateRule_t aloneRule() { return fmtest::kindRule(7, {700}, 1); }

// Alarm IDs sent: every rule's kinds, and one no rule names.
const long kAlarmIds[] = {100, 200, 300, 400, 700, 800, 900, 999};

// Ends the process when the soak has not finished in time: a deadlock.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds bound, std::function<std::string()> state) : state_(std::move(state)) {
    thread_ = std::thread([this, bound] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_for(lock, bound, [this] { return done_; })) {
        std::fprintf(stderr, "\n*** soak: not finished within %lld s, taken for a deadlock: %s ***\n",
                     static_cast<long long>(bound.count()), state_().c_str());
        std::fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::function<std::string()> state_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

class Soak : public fmtest::EngineFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    std::string reason;
    if (!db_.open(GetParam(), reason)) {
      if (GetParam() == "postgresql" && !std::getenv("FMC_REQUIRE_PG")) {
        std::fprintf(stderr, "\n*** PostgreSQL test SKIPPED: %s ***\n\n", reason.c_str());
        GTEST_SKIP() << "PostgreSQL test SKIPPED: " << reason;
      }
      FAIL() << GetParam() << " database: " << reason;
    }
    // A capture that grows with every trace would hold the whole soak, and
    // each rule loaded writes its text: the results are checked instead.
    Korvufm::TraceClient::Instance()->setCapture(false);
    Korvufm::TraceClient::Instance()->setOutputNone();
    Korvufm::HostClock::instance().useWallClock();
    Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(kEngines);
    Korvufm::CKorvuSettingOP::instance()->setCurAlmMaxRecordNum(kRecordLimit);
    ProductAlarmProcessImpl::resetInstanceForTests();
    ProductAlarmProcessImpl::resetForTests();
    CRuleEngineMgr::Destroy();
    CCorrelateEngine::Destroy();
    CCorrelateBuff::resetAll();
    CProcessAlmCorrIdMgr::resetForTests();
    Korvufm::CCorRuleLog::Instance()->clear();
    Korvufm::CAlarmLogMgr::instance()->resetForTests();
    Korvufm::CAlarmLogMgr::instance()->setRetention(kHistory);
    Korvufm::FMIdMgr::instance()->resetForTests();
    Korvufm::CurAlmMgr::instance("tbl_cur_alm")->reset();
    ASSERT_NE(ProductAlarmProcessImpl::Instance(), nullptr);  // correlation IDs on
  }

  void TearDown() override {
    tasks_.clear();
    ProductAlarmProcessImpl::resetInstanceForTests();
    CRuleEngineMgr::Destroy();
    CProcessAlmCorrIdMgr::resetForTests();
    Korvufm::CurAlmMgr::instance("tbl_cur_alm")->reset();
    EngineFixture::TearDown();
    Korvufm::TraceClient::Instance()->setOutputStderr();
    CCorrelateBuff::resetAll();
    Korvufm::CAlarmLogMgr::instance()->resetForTests();
    Korvufm::FMIdMgr::instance()->resetForTests();
  }

  void startTasks() {
    for (long id = 0; id < kEngines; ++id) {
      tasks_.push_back(std::make_unique<Korvufm::CCorrelateTask>(
          id, [id](const AlmList& b) { CCorrelateEngine::Instance(id)->processAlarms(b); },
          [id](long t) { CCorrelateEngine::Instance(id)->NextTime(t); }));
      tasks_.back()->start(kTaskPeriod);
    }
  }
  void stopTasks() {
    for (auto& task : tasks_) task->stop();
  }

  static long heldFacts() {
    long facts = 0;
    for (long id = 0; id < kEngines; ++id) facts += CCorrelateEngine::Instance(id)->GetObjectCount();
    return facts;
  }
  static std::size_t queuedIn() {
    std::size_t queued = CCorrelateBuff::outCount();
    for (long id = 0; id < kEngines; ++id) queued += CCorrelateBuff::Instance(id)->inCount();
    return queued;
  }

  TestDatabase db_;
  std::vector<std::unique_ptr<Korvufm::CCorrelateTask>> tasks_;
};

TEST_P(Soak, EveryAlarmComesBackOnceAndTheTableHoldsTheQueuedIdsWhileRulesMoveBetweenEngines) {
  const int seconds = soakSeconds();
  CRuleEngineMgr* manager = CRuleEngineMgr::Instance();
  for (const CorrelateRule_t& rule : {anchorRule(), movingRule(), pairRule(), maskRule(), aloneRule()})
    ASSERT_EQ(manager->addRule(rule), Korvufm::ResultCode::kSuccess) << rule.ruleId.getRuleID();

  std::atomic<bool> stopSending{false};
  std::atomic<bool> stopServing{false};
  std::atomic<long> sent{0};
  std::atomic<long> ruleChanges{0};
  std::atomic<long> moves{0};
  std::atomic<long> longestRuleChange{0};  // ms
  std::atomic<long> stores{0};
  std::atomic<long> agings{0};
  std::atomic<long> failures{0};   // results the threads did not expect; details on stderr
  std::atomic<long> agedBelow{0};  // aging may have deleted the stored IDs of lower CSNs

  std::mutex seenMutex;
  std::map<long, int> seen;              // CSN -> times handed back
  std::map<long, std::string> expected;  // CSN -> ID the merger queued for the table
  std::set<long> unloads;                // CSNs the maintenance thread is yet to unload
  std::set<long> unloaded;               // CSNs whose IDs it deleted
  std::atomic<long> handedBack{0};
  long settledClears = 0;

  // Only counters in the watchdog's message: a lock it took could be the one held.
  std::atomic<const char*> phase{"sending"};
  Watchdog watchdog(std::chrono::seconds(seconds + 120), [&] {
    return std::string(phase.load()) + ", sent " + std::to_string(sent.load()) + ", handed back " +
           std::to_string(handedBack.load()) + ", rule changes " + std::to_string(ruleChanges.load()) +
           ", stores " + std::to_string(stores.load());
  });
  startTasks();

  // The FM server's CSNs come in order from its ID manager, and each alarm
  // taken in is logged in the history that aging reads.
  std::mutex issueMutex;
  auto alarmThread = [&](int thread) {
    std::mt19937 rng(static_cast<unsigned>(thread));
    while (!stopSending.load()) {
      if (queuedIn() > kBacklog) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      AlmList batch;
      for (int k = 0; k < kAlarmsPerBatch; ++k) {
        AlmHandle a = Korvufm::makeAlarm();
        {
          std::lock_guard<std::mutex> lock(issueMutex);
          a->lCsn =
              static_cast<std::int32_t>(Korvufm::FMIdMgr::instance()->nextID(Korvufm::FMIdMgr::kCsnIdType));
          Korvufm::CAlarmLogMgr::instance()->logAlarm(a->lCsn);
        }
        a->setGroupId(1);
        a->lAlarmId = static_cast<std::int32_t>(kAlarmIds[rng() % std::size(kAlarmIds)]);
        a->strNeFdn = "NE=" + std::to_string(rng() % 16);
        a->cLevel = 3;
        // Some clears among the faults, for the no-correlation queues, and some
        // faults cleared already, which settlement hands back with a clear record.
        const unsigned kind = rng() % 20;
        if (kind < 2) a->cRecordType = Korvufm::ALM_KIND_CLEAR;
        if (kind == 2) a->cCleared = 1;
        a->setOccurUtcTime(static_cast<std::int32_t>(Korvufm::HostClock::instance().nowSeconds()));
        batch.push_back(a);
      }
      const std::size_t size = batch.size();
      if (ProductAlarmProcessImpl::Instance()->handleAlarm(Korvufm::FuncType::kAlarms, batch) != 0) {
        std::fprintf(stderr, "soak: handleAlarm(1) failed\n");
        ++failures;
      }
      sent += static_cast<long>(size);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };

  // The FM server takes the records handed back and gives them their
  // correlation IDs (function type 2). An ID other than the alarm's own CSN
  // was queued for the table: each alarm passes once, and only an alarm that
  // has passed is a group's representative.
  auto returnThread = [&] {
    auto drain = [&] {
      AlmList handed;
      CCorrelateBuff::drainOut(handed);
      if (handed.empty()) return false;
      AlmList records = handed;
      if (ProductAlarmProcessImpl::Instance()->handleAlarm(Korvufm::FuncType::kCorrIds, records) != 0) {
        std::fprintf(stderr, "soak: handleAlarm(2) failed\n");
        ++failures;
      }
      std::lock_guard<std::mutex> lock(seenMutex);
      for (const AlmHandle& a : handed) {
        if (a->lMark == -2) {  // settlement's clear of a fault handed back with it
          ++settledClears;
          continue;
        }
        const long csn = a->getLogId();
        ++seen[csn];
        ++handedBack;
        const std::string id = a->getAlmCorrId();
        if (id != "&" + std::to_string(csn) + "&") expected.emplace(csn, id);
        // The FM server unloads some alarms again: their IDs go.
        if (csn % 7 == 0) unloads.insert(csn);
      }
      return true;
    };
    while (!stopServing.load()) {
      if (!drain()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (drain()) {
    }
  };

  // Adds, deletes and adds again, each step a few milliseconds apart; rule 2
  // moves to rule 1's engine when rule 3 joins it, and elsewhere when it comes
  // back alone.
  auto ruleThread = [&] {
    auto holder = [&](long id) {
      long engine = -2;
      manager->getEngieIDByRuleID(CorRuleID_t(id), engine);
      return engine;
    };
    const std::vector<std::pair<bool, CorrelateRule_t>> cycle = {
        {true, linkingRule()}, {false, linkingRule()}, {false, movingRule()}, {true, movingRule()},
        {false, pairRule()},   {true, pairRule()},     {false, maskRule()},   {true, maskRule()},
        {false, aloneRule()},  {true, aloneRule()},
    };
    std::mt19937 rng(7);
    for (std::size_t step = 0; !stopSending.load(); ++step) {
      const auto& [adding, rule] = cycle[step % cycle.size()];
      const long before = holder(2);
      const long id = rule.ruleId.getRuleID();
      const auto began = Clock::now();
      const int result = adding ? manager->addRule(rule) : manager->delRule(CorRuleID_t(id));
      const long took = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
      longestRuleChange = std::max(longestRuleChange.load(), took);
      if (result != Korvufm::ResultCode::kSuccess) {
        std::fprintf(stderr, "soak: %s rule %ld: %d\n", adding ? "addRule" : "delRule", id, result);
        ++failures;
      }
      ++ruleChanges;
      const long after = holder(2);
      if (before >= 0 && after >= 0 && before != after) ++moves;
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 4));
    }
  };

  // Stores the queue, ages index and table and deletes the IDs of unloaded
  // alarms, as on the store's cycle.
  auto maintenanceThread = [&] {
    CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
    auto once = [&] {
      long minCsn = 0;
      if (Korvufm::CAlarmLogMgr::instance()->getMinCsn(minCsn) != Korvufm::ResultCode::kSuccess)
        return;  // nothing taken in yet
      const long stored = processor->storeCorrIdIntoDB();
      if (stored != Korvufm::ResultCode::kSuccess) {
        std::fprintf(stderr, "soak: storeCorrIdIntoDB: %ld\n", stored);
        ++failures;
      }
      ++stores;
      const long aged = processor->deleteCorrIdFromDBAndMem();
      if (aged != Korvufm::ResultCode::kSuccess) {
        std::fprintf(stderr, "soak: deleteCorrIdFromDBAndMem: %ld\n", aged);
        ++failures;
      }
      ++agings;
      std::set<long> csns;
      {
        std::lock_guard<std::mutex> lock(seenMutex);
        csns.swap(unloads);
        unloaded.insert(csns.begin(), csns.end());
      }
      processor->setDeleteCsn(csns);
      processor->delUnloadCorrIdFromDBAndMemByTmp();
      // The history only moves on, so its oldest CSN now bounds what aging deleted.
      if (Korvufm::CAlarmLogMgr::instance()->getMinCsn(minCsn) == Korvufm::ResultCode::kSuccess)
        agedBelow = std::max(agedBelow.load(), minCsn);
    };
    while (!stopServing.load()) {
      once();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    once();
  };

  std::thread returning(returnThread);
  std::thread maintaining(maintenanceThread);
  std::thread changing(ruleThread);
  std::vector<std::thread> senders;
  for (int t = 0; t < kAlarmThreads; ++t) senders.emplace_back(alarmThread, t);

  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stopSending = true;
  for (std::thread& t : senders) t.join();
  changing.join();
  phase = "waiting for the held alarms";

  // Held alarms retire within their rules' periods (2 s at most); an alarm
  // still missing long after that was lost, and the checks below name it.
  const auto lostAfter = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < lostAfter) {
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      if (static_cast<long>(seen.size()) >= sent.load() && heldFacts() == 0 && queuedIn() == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  phase = "stopping";
  stopTasks();
  stopServing = true;
  returning.join();
  maintaining.join();
  ASSERT_EQ(Korvufm::CurAlmMgr::instance("tbl_cur_alm")->flush(), Korvufm::CurAlmMgr::kAddOk);

  std::fprintf(stderr,
               "soak on %s: %d s, %d alarm threads, %ld engines, %ld alarms, %ld handed back (and %ld "
               "settlement clears), %ld rule changes "
               "(%ld moves of rule 2, longest %ld ms), %ld stores, %ld agings, %zu IDs queued\n",
               GetParam().c_str(), seconds, kAlarmThreads, kEngines, sent.load(), handedBack.load(),
               settledClears, ruleChanges.load(), moves.load(), longestRuleChange.load(), stores.load(),
               agings.load(), expected.size());
  EXPECT_EQ(failures.load(), 0) << "see stderr";
  EXPECT_GT(moves.load(), 0) << "no rule moved between engines";

  // Every CSN issued comes back exactly once.
  EXPECT_EQ(static_cast<long>(seen.size()), sent.load());
  EXPECT_EQ(handedBack.load(), sent.load());
  long twice = 0, unknown = 0;
  for (const auto& [csn, times] : seen) {
    if (times != 1) ++twice;
    if (csn < 1 || csn > sent.load()) ++unknown;
  }
  std::string neverBack;
  long never = 0;
  for (long csn = 1; csn <= sent.load(); ++csn) {
    if (seen.count(csn) == 0 && ++never <= 10) neverBack += " " + std::to_string(csn);
  }
  EXPECT_EQ(never, 0) << "alarms never handed back, the first:" << neverBack << " (facts still held "
                      << heldFacts() << ")";
  EXPECT_EQ(twice, 0) << "alarms handed back more than once";
  EXPECT_EQ(unknown, 0) << "records handed back that were never sent";

  // The table: no ID that was not queued, none changed; every queued ID of a
  // CSN aging could not reach is there, unless the queue's bound gave it up.
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  EXPECT_EQ(processor->queuedCount(), 0u);
  EXPECT_TRUE(processor->pendingDeletes().empty());
  const long givenUp = processor->givenUpCount();
  EXPECT_EQ(processor->refusedCount(), 0);
  EXPECT_GT(expected.size(), 0u) << "no correlation ID was queued";
  long extra = 0, changed = 0, missing = 0;
  std::map<long, std::string> stored;
  for (const auto& row : db_.rows("select Csn, CorrId from tbl_alm_correlated_id"))
    stored.emplace(std::stol(row[0]), row[1]);
  for (const auto& [csn, id] : stored) {
    auto want = expected.find(csn);
    if (want == expected.end()) {
      ++extra;
    } else if (want->second != id) {
      ++changed;
    }
  }
  for (const auto& [csn, id] : expected) {
    if (csn >= agedBelow.load() && unloaded.count(csn) == 0 && stored.count(csn) == 0) ++missing;
  }
  EXPECT_EQ(extra, 0) << "rows in the table that were never queued";
  EXPECT_EQ(changed, 0) << "rows whose ID differs from the one queued";
  std::fprintf(stderr,
               "soak on %s: %zu IDs in the table, %zu unloaded, aging reached below CSN %ld, %ld given up\n",
               GetParam().c_str(), stored.size(), unloaded.size(), agedBelow.load(), givenUp);
  EXPECT_LE(missing, givenUp) << "queued IDs missing from the table (aging reached below CSN "
                              << agedBelow.load() << ", the bound gave up " << givenUp << ")";
}

FMC_DB_BACKENDS(Soak);
