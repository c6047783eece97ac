// The current-alarm store: one store per table, one entry per CSN, the filter
// deciding acknowledgement, a steered failure storing nothing, concurrent adds;
// written behind: the same table as written at once, the table's failures
// reported by flush with their cause, the batch checks still at once, and
// nothing lost when the queue is full; the record limit, the oldest rows going.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "TestDatabase.h"
#include "host/CurAlmMgr.h"
#include "host/CurAlmWriter.h"
#include "host/DBMaintain.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CurAlmMgr;
using Korvufm::TraceClient;

namespace {

struct LevelOne : Korvufm::AlarmFilter {
  bool isMatch(const Korvufm::AlmRecord_t& r) const override { return r.cLevel == 1; }
};

AlmHandle alarm(long csn, char level) {
  AlmHandle a = Korvufm::makeAlarm();
  a->lCsn = static_cast<std::int32_t>(csn);
  a->cLevel = level;
  return a;
}

// Each test on a database of its own: the table is the store.
class CurAlmMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(db.open("sqlite", reason)) << reason;
    store()->reset();
  }
  void TearDown() override { store()->reset(); }
  static CurAlmMgr* store() { return CurAlmMgr::instance("tbl_cur_alm"); }

  TestDatabase db;
};

}  // namespace

TEST_F(CurAlmMgrTest, OneStorePerTable) {
  EXPECT_EQ(store(), CurAlmMgr::instance("tbl_cur_alm"));
  EXPECT_NE(store(), CurAlmMgr::instance("tbl_other"));
  EXPECT_EQ(store()->table(), "tbl_cur_alm");
}

TEST_F(CurAlmMgrTest, StoresByCsnReplacesAndAcksWhatTheFilterMatches) {
  ASSERT_EQ(store()->addRecords({alarm(3, 1), alarm(1, 4), AlmHandle(), alarm(2, 4)}, LevelOne()),
            CurAlmMgr::kAddOk);
  EXPECT_EQ(store()->csns(), (std::vector<long>{1, 2, 3}));  // the null handle is skipped
  EXPECT_TRUE(store()->isAcked(3));
  EXPECT_FALSE(store()->isAcked(1));
  EXPECT_FALSE(store()->isAcked(9));  // not stored

  // The same CSN again replaces the entry, acknowledgement included.
  ASSERT_EQ(store()->addRecords({alarm(2, 1), alarm(3, 4)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_EQ(store()->size(), 3u);
  EXPECT_TRUE(store()->isAcked(2));
  EXPECT_FALSE(store()->isAcked(3));
  EXPECT_EQ(store()->addCalls(), 2u);
}

TEST_F(CurAlmMgrTest, SteeredFailureStoresNothingUntilCleared) {
  store()->setAddFailure(ResultCode::kFailed);
  EXPECT_EQ(store()->addRecords({alarm(1, 1)}, LevelOne()), ResultCode::kFailed);
  EXPECT_FALSE(store()->contains(1));
  store()->setAddFailure(0);
  EXPECT_EQ(store()->addRecords({alarm(1, 1)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_TRUE(store()->contains(1));
}

TEST_F(CurAlmMgrTest, ConcurrentAddsKeepEveryAlarm) {
  constexpr long kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (long t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (long i = 0; i < kEach; ++i) {
        store()->addRecords({alarm(t * kEach + i, static_cast<char>(i % 2 ? 1 : 4))}, LevelOne());
        store()->contains(i);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(store()->size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(store()->isAcked(1));
  EXPECT_FALSE(store()->isAcked(2));
}

// ---------------------------------------------------------------------------
// Written behind.

namespace {

// Batches in which CSNs come back with other values, their acknowledgement
// flipping, with null handles among them.
std::vector<AlmList> replacingStream() {
  std::vector<AlmList> batches;
  for (long b = 0; b < 40; ++b) {
    AlmList batch;
    // Batches of 5 to 49 alarms: a statement kept prepared sees each length.
    for (long i = 0; i < 5 + (b * 7) % 45; ++i) {
      const long csn = (b * 37 + i) % 500 + 1;  // CSNs come again
      AlmHandle a = alarm(csn, static_cast<char>(1 + (b + i) % 4));
      a->lAlarmId = static_cast<std::int32_t>(b);
      a->strNeFdn = "NE=" + std::to_string(csn % 7);
      a->setLocation("slot=" + std::to_string(b));
      if (b % 3 == 0) a->setAlmCorrId("&" + std::to_string(csn) + "&" + std::to_string(b) + "&");
      batch.push_back(a);
      if (i % 11 == 0) batch.push_back(AlmHandle());
    }
    // The same CSN twice in one batch: the later one stands.
    AlmHandle twice = alarm(batch.front()->getLogId(), 2);
    twice->lAlarmId = 1000 + static_cast<std::int32_t>(b);
    batch.push_back(twice);
    batches.push_back(std::move(batch));
  }
  return batches;
}

class CurAlmWriteBehind : public DbBackendTest {
 protected:
  void SetUp() override {
    DbBackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Korvufmdb::CDBMaintain* maintain = Korvufmdb::CDBMaintain::instance();
    ASSERT_EQ(maintain->Init(5), ResultCode::kSuccess) << maintain->lastError();
    TraceClient::Instance()->setCapture(true);
    TraceClient::Instance()->clearCapture();
  }
  void TearDown() override {
    for (const char* table : {"tbl_cur_alm", "tbl_cur_behind", "tbl bad"}) {
      CurAlmMgr::instance(table)->reset();
    }
    DbBackendTest::TearDown();
  }
  std::vector<std::vector<std::string>> table(const std::string& name) {
    return db.rows(
        "select Csn, GroupId, AlarmId, Kind, Level, Cleared, NeType, NeFdn, Fdn, Location,"
        " OccurUtc, ClearUtc, RootId, CorrId, Acked from " +
        name + " order by Csn");
  }
  // True when a line of level 5 holding `text` was traced since the capture was cleared.
  static bool tracedFailure(const std::string& text) {
    for (const Korvufm::TraceRecord& record : TraceClient::Instance()->captured()) {
      if (record.level == 5 && record.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST_P(CurAlmWriteBehind, GivesTheSameTableAsWritingAtOnce) {
  CurAlmMgr* atOnce = CurAlmMgr::instance("tbl_cur_alm");
  CurAlmMgr* behind = CurAlmMgr::instance("tbl_cur_behind");
  behind->setWriteBehind(true);
  for (const AlmList& batch : replacingStream()) {
    ASSERT_EQ(atOnce->addRecords(batch, LevelOne()), CurAlmMgr::kAddOk);
    ASSERT_EQ(behind->addRecords(batch, LevelOne()), CurAlmMgr::kAddOk);
    // The caller goes on with its records while the rows wait.
    for (const AlmHandle& a : batch) {
      if (a) a->setRootId("changed after the add");
    }
  }
  // Reads wait for the queue.
  EXPECT_EQ(behind->size(), 477u);
  EXPECT_EQ(behind->csns(), atOnce->csns());
  for (long csn : {1L, 2L, 3L, 250L, 500L}) EXPECT_EQ(behind->isAcked(csn), atOnce->isAcked(csn)) << csn;
  EXPECT_FALSE(behind->contains(501));
  EXPECT_FALSE(behind->contains(0));
  EXPECT_EQ(behind->flush(), CurAlmMgr::kAddOk);
  EXPECT_TRUE(behind->writeBehind());

  const auto expected = table("tbl_cur_alm");
  ASSERT_EQ(expected.size(), 477u);
  EXPECT_EQ(table("tbl_cur_behind"), expected);
  EXPECT_EQ(expected[0][12], "");  // written as added, not as changed since
}

FMC_DB_BACKENDS(CurAlmWriteBehind);

TEST_P(CurAlmWriteBehind, TableFailuresComeFromFlushWithTheirCause) {
  if (!db.isSqlite()) GTEST_SKIP() << "the failures are made on SQLite";
  const struct {
    const char* name;
    const char* table;
    std::function<void(TestDatabase&)> breakIt;
    const char* cause;  // in the line flush traces
  } cases[] = {
      {"not a table name", "tbl bad", [](TestDatabase&) {}, "not a table name: tbl bad"},
      {"read-only database", "tbl_cur_alm",
       [](TestDatabase& db) {
         Korvufmdb::CDBMaintain::instance()->close();
         Korvufm::CKorvuSettingOP::instance()->setDbUrl(db.url() + "?mode=ro");
       },
       "SAException(8): "},
      {"database locked", "tbl_cur_alm",
       [](TestDatabase&) {
         SACommand::setBeforeExecuteHook([](const std::string& statement, std::size_t) {
           if (statement.rfind("insert into tbl_cur_alm", 0) == 0) {
             throw SAException(SAErrorClass::Unavailable, "database is locked", "5");
           }
         });
       },
       "SAException(5): database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurAlmMgr* store = CurAlmMgr::instance(c.table);
    store->reset();
    c.breakIt(db);
    store->setWriteBehind(true);
    TraceClient::Instance()->clearCapture();
    ASSERT_EQ(store->addRecords({alarm(1, 1), alarm(2, 4)}, LevelOne()), CurAlmMgr::kAddOk);
    ASSERT_EQ(store->addRecords({alarm(3, 1)}, LevelOne()), CurAlmMgr::kAddOk);
    // Switching off waits for the writer and keeps its failure for the flush.
    store->setWriteBehind(false);
    EXPECT_TRUE(tracedFailure(c.cause));  // traced by the writer
    // The caller's trace may have been cleared since: flush traces the cause again.
    TraceClient::Instance()->clearCapture();
    EXPECT_EQ(store->flush(), ResultCode::kFailed);
    EXPECT_TRUE(
        tracedFailure(std::string("CurAlmMgr::flush rows not stored: CurAlmMgr::addRecords ") + c.cause));
    EXPECT_EQ(store->flush(), CurAlmMgr::kAddOk);  // reported once

    SACommand::setBeforeExecuteHook(nullptr);
    Korvufmdb::CDBMaintain::instance()->close();
    Korvufm::CKorvuSettingOP::instance()->setDbUrl(db.url());
    EXPECT_EQ(db.count("select count(*) from tbl_cur_alm"), 0);
  }

  // A failed transaction does not stop the writer: later rows are written.
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  store->setWriteBehind(true);
  std::atomic<bool> refuse{true};
  SACommand::setBeforeExecuteHook([&refuse](const std::string& statement, std::size_t) {
    if (refuse.load() && statement.rfind("insert into tbl_cur_alm", 0) == 0) {
      throw SAException(SAErrorClass::Unavailable, "database is locked", "5");
    }
  });
  ASSERT_EQ(store->addRecords({alarm(1, 1)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_FALSE(store->contains(1));
  refuse = false;
  ASSERT_EQ(store->addRecords({alarm(2, 1)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_EQ(store->flush(), ResultCode::kFailed);
  EXPECT_EQ(store->csns(), (std::vector<long>{2}));
}

TEST_P(CurAlmWriteBehind, AFailureTheWriterMetIsPolledWithoutWaitingForTheQueue) {
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  store->setWriteBehind(true);
  EXPECT_EQ(store->pollFailure(), CurAlmMgr::kAddOk);  // nothing written yet, nothing failed
  std::atomic<bool> refuse{true};
  SACommand::setBeforeExecuteHook([&refuse](const std::string& statement, std::size_t) {
    if (refuse.load() && statement.rfind("insert into tbl_cur_alm", 0) == 0) {
      throw SAException(SAErrorClass::Unavailable, "database is locked", "5");
    }
  });
  ASSERT_EQ(store->addRecords({alarm(1, 1)}, LevelOne()), CurAlmMgr::kAddOk);
  long polled = CurAlmMgr::kAddOk;
  for (int tries = 0; tries < 1000 && polled == CurAlmMgr::kAddOk; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TraceClient::Instance()->clearCapture();
    polled = store->pollFailure();
  }
  EXPECT_EQ(polled, ResultCode::kFailed);
  EXPECT_TRUE(tracedFailure(
      "CurAlmMgr::flush rows not stored: CurAlmMgr::addRecords SAException(5): database is locked"));
  refuse = false;
  ASSERT_EQ(store->addRecords({alarm(2, 1)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_EQ(store->flush(), CurAlmMgr::kAddOk);  // the failure was taken by the poll
  SACommand::setBeforeExecuteHook(nullptr);
  EXPECT_EQ(store->csns(), (std::vector<long>{2}));
}

TEST_P(CurAlmWriteBehind, BatchChecksStillRefuseAtOnce) {
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  store->setWriteBehind(true);
  AlmHandle bad = alarm(2, 1);
  bad->strFdn = std::string("NE=1\0x", 6);
  EXPECT_EQ(store->addRecords({alarm(1, 1), bad}, LevelOne()), ResultCode::kFailed);
  EXPECT_TRUE(tracedFailure("CurAlmMgr::addRecords csn 2: Fdn holds a NUL byte, batch of 2 not stored"));

  const long injected = ResultCode::kFailed + 3;  // any code: it is handed back as it comes
  store->setAddFailure(injected);
  EXPECT_EQ(store->addRecords({alarm(3, 1)}, LevelOne()), injected);
  store->setAddFailure(0);

  EXPECT_EQ(store->flush(), CurAlmMgr::kAddOk);  // already reported, nothing queued
  EXPECT_EQ(store->size(), 0u);
  EXPECT_EQ(store->addCalls(), 2u);
}

TEST_P(CurAlmWriteBehind, AFullQueueHoldsItsCallersAndLosesNothing) {
  constexpr long kThreads = 4, kBatches = 25, kBatch = 20;
  constexpr std::size_t kBound = 10;  // less than a batch: each waits for an empty queue
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  store->setQueueBound(kBound);
  store->setWriteBehind(true);
  std::atomic<std::size_t> mostRows{0};
  SACommand::setBeforeExecuteHook([&mostRows](const std::string& statement, std::size_t rows) {
    if (statement.rfind("insert into tbl_cur_alm", 0) != 0) return;
    std::size_t seen = mostRows.load();
    while (rows > seen && !mostRows.compare_exchange_weak(seen, rows)) {
    }
  });
  std::vector<std::thread> threads;
  for (long t = 0; t < kThreads; ++t) {
    threads.emplace_back([store, t] {
      for (long b = 0; b < kBatches; ++b) {
        AlmList batch;
        for (long i = 0; i < kBatch; ++i) batch.push_back(alarm((t * kBatches + b) * kBatch + i + 1, 1));
        store->addRecords(batch, LevelOne());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(store->flush(), CurAlmMgr::kAddOk);
  EXPECT_EQ(db.count("select count(*) from tbl_cur_alm"), kThreads * kBatches * kBatch);
  EXPECT_EQ(db.count("select count(*) from tbl_cur_alm where Acked = 1"), kThreads * kBatches * kBatch);
  // No transaction took more than the one batch the queue may hold.
  EXPECT_LE(mostRows.load(), static_cast<std::size_t>(kBatch));
  EXPECT_GT(mostRows.load(), 0u);
}

// A batch longer than a transaction is split between two, and the rest of it
// goes with the batch after it: every row is written once, in order.
TEST_P(CurAlmWriteBehind, ABatchLongerThanATransactionIsWrittenWhole) {
  const long longBatch = static_cast<long>(Korvufm::CurAlmWriter::kRowsPerTransaction) + 904;
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  store->setQueueBound(100000);
  store->setWriteBehind(true);
  AlmList first;
  for (long csn = 1; csn <= longBatch; ++csn) first.push_back(alarm(csn, csn % 2 == 0 ? 1 : 2));
  ASSERT_EQ(store->addRecords(first, LevelOne()), CurAlmMgr::kAddOk);
  AlmList second;
  // CSN 1 again: the later row replaces the first one's.
  for (long csn : {1L, longBatch + 1, longBatch + 2}) second.push_back(alarm(csn, 1));
  ASSERT_EQ(store->addRecords(second, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_EQ(store->flush(), CurAlmMgr::kAddOk);
  EXPECT_EQ(db.count("select count(*) from tbl_cur_alm"), longBatch + 2);
  EXPECT_EQ(db.count("select count(*) from tbl_cur_alm where Acked = 1"), longBatch / 2 + 3);
  EXPECT_EQ(db.count("select max(Csn) from tbl_cur_alm"), longBatch + 2);
}

// The table keeps at most the record limit, at once and written behind: past
// it the oldest rows go (the lowest CSNs; after the CSN counter wrapped, those
// above the newest CSN issued first), cut back to nine tenths of the limit,
// and the rows kept are whole.
TEST_P(CurAlmWriteBehind, KeepsAtMostTheRecordLimitDroppingTheOldest) {
  Korvufm::CKorvuSettingOP::instance()->setCurAlmMaxRecordNum(20);  // cut back to 18
  for (const char* name : {"tbl_cur_alm", "tbl_cur_behind"}) {
    SCOPED_TRACE(name);
    Korvufm::FMIdMgr::instance()->resetForTests();
    CurAlmMgr* store = CurAlmMgr::instance(name);
    store->reset();  // takes the limit
    store->setWriteBehind(std::string(name) == "tbl_cur_behind");
    const std::string count = std::string("select count(*) from ") + name;
    const auto add = [&](long first, long last) {
      AlmList batch;
      for (long csn = first; csn <= last; ++csn) {
        Korvufm::FMIdMgr::instance()->noteIssued(Korvufm::FMIdMgr::kCsnIdType, csn);
        batch.push_back(alarm(csn, static_cast<char>(csn % 2 ? 1 : 4)));
      }
      ASSERT_EQ(store->addRecords(batch, LevelOne()), CurAlmMgr::kAddOk);
      ASSERT_EQ(store->flush(), CurAlmMgr::kAddOk);
      EXPECT_LE(db.count(count), 20) << "after CSNs " << first << ".." << last;
    };
    const auto range = [](long first, long last) {
      std::vector<long> csns;
      for (long csn = first; csn <= last; ++csn) csns.push_back(csn);
      return csns;
    };

    for (long first = 1; first <= 99; first += 7) add(first, first + 6);
    EXPECT_EQ(store->csns(), range(88, 105));
    EXPECT_TRUE(store->isAcked(105));
    EXPECT_FALSE(store->isAcked(104));
    add(100, 101);  // stored CSNs again: replaced, nothing goes
    EXPECT_EQ(store->csns(), range(88, 105));

    // The counter wrapped: 1..3 are the newest, 88..90 the oldest.
    add(1, 3);
    std::vector<long> wrapped = range(1, 3);
    for (long csn : range(91, 105)) wrapped.push_back(csn);
    EXPECT_EQ(store->csns(), wrapped);

    // A batch longer than the limit keeps its newest rows.
    add(200, 229);
    EXPECT_EQ(store->csns(), range(212, 229));
    store->reset();
  }
}
