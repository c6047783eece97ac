// Writing queued correlation IDs to the table, on each backend: batch sizes,
// a refused batch stored row by row, the database unavailable from the start,
// read-only, or stopped between batches, and nothing queued lost.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "CorrIdStoreAccess.h"
#include "PrivatePgServer.h"
#include "TestDatabase.h"
#include "fm/process_alarm_corr_id.h"
#include "host/AlmRecord.h"
#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

using namespace Korvufm;

namespace {

// Compared as a whole string with what the hook reports, so it has to match the layer's text
// exactly. The row-by-row insert differs only in its parameter names, :v1 and :v2, which is how
// the tests tell the two paths apart.
const char* const kBatchInsert = "insert into tbl_alm_correlated_id values(:p1,:p2)";

// The statements the layer runs, with their row counts.
class StatementLog {
 public:
  // The hook is static and captures this log, so the log must live as long as statements can run
  // under it. The destructor takes the hook out again.
  StatementLog() {
    SACommand::setBeforeExecuteHook([this](const std::string& statement, std::size_t rows) {
      std::lock_guard<std::mutex> guard(mutex_);
      entries_.emplace_back(statement, rows);
      // Runs after the entry is recorded and with mutex_ held, so a callback must not call rowsOf
      // or size: the mutex is not recursive.
      if (onStatement_) onStatement_(statement, rows);
    });
  }
  ~StatementLog() { SACommand::setBeforeExecuteHook(nullptr); }
  // Gives one element per execution, in order, so a repeated attempt shows up again: the vector's
  // size is the number of executions, each element the rows sent.
  std::vector<std::size_t> rowsOf(const std::string& statement) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::size_t> rows;
    for (const auto& entry : entries_) {
      if (entry.first == statement) rows.push_back(entry.second);
    }
    return rows;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
  }
  // Called under the log's lock, before the statement runs.
  std::function<void(const std::string&, std::size_t)> onStatement_;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::size_t>> entries_;
};

// The version marks which write a value came from: idOf(7, 9) is "&7&v9", while the first value
// queued for CSN 7 is "&7&v1".
std::string idOf(long csn, int version = 1) {
  return "&" + std::to_string(csn) + "&v" + std::to_string(version);
}

// Runs on each backend. The tests put IDs straight into the queue, bypassing the merger, then
// store them and compare three views: the statements run, what is still queued, and the rows in
// the table.
class CorrIdStore : public DbBackendTest {
 protected:
  void SetUp() override {
    DbBackendTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the processor is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    // Drops the processor of an earlier test with its queue and counters. The pointer is fetched
    // after the reset, and a test that resets again must fetch it again.
    CProcessAlmCorrIdMgr::resetForTests();
    processor = CProcessAlmCorrIdMgr::Instance();
    TraceClient::Instance()->setCapture(true);
  }
  void queueRange(long first, long last, int version = 1) {
    // Both ends are included. For a CSN already queued the tests expect this helper to replace the
    // value, whereas the merger keeps the first one.
    for (long csn = first; csn <= last; ++csn) CorrIdStoreAccess::queue(*processor, csn, idOf(csn, version));
  }
  long rows() const { return static_cast<long>(db.count("select count(*) from tbl_alm_correlated_id")); }

  CProcessAlmCorrId* processor = nullptr;
};

}  // namespace

TEST_P(CorrIdStore, QueuedIdsGoInBatchesOf1000AndTheQueueEmpties) {
  StatementLog log;
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);  // an empty queue touches nothing
  EXPECT_EQ(log.size(), 0u);

  queueRange(1, 2500);
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  EXPECT_EQ(log.rowsOf(kBatchInsert), (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_TRUE(processor->queued().empty());
  EXPECT_EQ(rows(), 2500);
  // CSN 1234 belongs to the second batch, so this also checks that CSN and ID stay paired beyond
  // the first 1000 rows.
  EXPECT_EQ(db.rows("select CorrId from tbl_alm_correlated_id where Csn = 1234")[0][0], idOf(1234));
}

TEST_P(CorrIdStore, ABatchWithAStoredCsnFailsThriceThenGoesRowByRowReplacingTheOldRow) {
  // Stored before the log exists, so this insert is not among the batches counted below. Version 0
  // marks the row that has to be replaced.
  queueRange(1500, 1500, 0);
  ASSERT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  StatementLog log;
  queueRange(1, 2500, 2);
  // A batch that failed does not spoil the result: success is returned because every row reached
  // the table in the end.
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  // Batch 2 (1001..2000) holds the stored CSN 1500: three attempts, then its rows one by one.
  EXPECT_EQ(log.rowsOf(kBatchInsert), (std::vector<std::size_t>{1000, 1000, 1000, 1000, 500}));
  // 1000 rows of the second batch tried once each, plus a second insert for CSN 1500 after its old
  // row was deleted.
  EXPECT_EQ(log.rowsOf("insert into tbl_alm_correlated_id values(:v1,:v2)").size(), 1001u);
  // The delete follows only a refused row; the other 999 rows of the batch go in without one.
  EXPECT_EQ(log.rowsOf("delete from tbl_alm_correlated_id where Csn = 1500").size(), 1u);
  EXPECT_EQ(rows(), 2500);
  EXPECT_EQ(db.rows("select CorrId from tbl_alm_correlated_id where Csn = 1500")[0][0], idOf(1500, 2));
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("CProcessAlmCorrId::storeCorrIdIntoDB failed."));
  // This trace lists rows given up for good. CSN 1500 went in on its second insert, so only the
  // batch failure is traced.
  EXPECT_FALSE(TraceClient::Instance()->hasTrace("intoDB failed:"));
}

TEST_P(CorrIdStore, RowsTheTableRefusesAreListedAndCounted) {
  // A table of the store that refuses one CSN whatever is done with its old row.
  db.connect()->run(
      "create table tbl_alm_correlated_id (Csn integer primary key check (Csn <> 777), CorrId varchar(512))");
  queueRange(776, 778);
  // 776 and 778 are stored and 777 is not, hence partly failed. The constraint refuses 777 even
  // after a delete, unlike a duplicate key, which the delete clears.
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kPartlyFailed);
  EXPECT_EQ(rows(), 2);
  EXPECT_TRUE(processor->queued().empty());  // refused rows are given up, as traced
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("intoDB failed:Csn:777;CorrId:&777&v1  "));
  EXPECT_EQ(processor->refusedCount(), 1);
  // The last failure the store met: the table refused the row once more.
  const auto refused = processor->lastDbFailure().last();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->errorClass, SAErrorClass::Refused);
  // The operation names the single-row insert, not the batch before it, because the latest failure
  // replaces the earlier one.
  EXPECT_EQ(refused->operation, "CProcessAlmCorrId::oneInsertIntoDB");

  queueRange(777, 777);
  // With 777 alone in the queue nothing is stored, so the same refusal now gives kFailed instead
  // of kPartlyFailed. The refused count adds up over stores, from 1 to 2.
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kFailed);  // every entry failed
  EXPECT_EQ(processor->refusedCount(), 2);
}

TEST_P(CorrIdStore, StoppingServiceLeavesTheQueue) {
  queueRange(1, 10);
  CFMServiceFlag::instance()->setServiceStatus(CFMServiceFlag::SERVICE_STOPPING);
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kFailed);
  // The flag belongs to a process-wide instance, so it is put back before the checks; left at
  // stopping, it would also turn away the stores of later tests.
  CFMServiceFlag::instance()->setServiceStatus(0);
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("storeCorrIdIntoDB, the system is stopping!"));
  EXPECT_EQ(processor->queued().size(), 10u);
}

TEST_P(CorrIdStore, UnreachableDatabaseKeepsEveryIdQueuedAndNewerValuesWin) {
  // Each backend gets an address that cannot be opened: a file in a directory that does not exist,
  // or a port where no server is expected, with the wait limited to two seconds.
  if (db.isSqlite()) {
    CKorvuSettingOP::instance()->setDbUrl("sqlite:" + db.dir() + "/no/such/dir/store.db");
  } else {
    CKorvuSettingOP::instance()->setDbUrl("postgresql://fmc@127.0.0.1:1/fmc?connect_timeout=2");
  }
  queueRange(1, 2500);
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kFailed);
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("FMDB_CONNECTION_GUARD Get database connection fail!"));
  // An unavailable database is not a refusal: no row is listed as given up, and all 2500 stay
  // queued for a later store.
  EXPECT_FALSE(TraceClient::Instance()->hasTrace("intoDB failed:"));
  // The store's failure is the opening's, which it needed.
  const auto unreachable = processor->lastDbFailure().last();
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(unreachable->errorClass, SAErrorClass::Unavailable);
  EXPECT_EQ(unreachable->operation, Korvufmdb::kOpenConnecting);
  ASSERT_EQ(processor->queued().size(), 2500u);

  // Queued again while the database was away: the newer value stays.
  CorrIdStoreAccess::queue(*processor, 7, idOf(7, 9));
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kFailed);
  // The second failed store must hand back version 9 and not the version 1 that the first one had
  // returned to the queue.
  EXPECT_EQ(processor->queued().at(7), idOf(7, 9));
  EXPECT_EQ(processor->queued().size(), 2500u);

  // Back again: everything reaches the table.
  CKorvuSettingOP::instance()->setDbUrl(db.url());
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  EXPECT_EQ(rows(), 2500);
  EXPECT_EQ(db.rows("select CorrId from tbl_alm_correlated_id where Csn = 7")[0][0], idOf(7, 9));
}

TEST_P(CorrIdStore, StoredBehindAnUnreachableDatabaseQueuesEveryIdAgainWhenHeardOf) {
  const std::string reachable = db.url();
  CKorvuSettingOP::instance()->setDbUrl(db.isSqlite() ? "sqlite:" + db.dir() + "/no/such/dir/store.db"
                                                      : "postgresql://fmc@127.0.0.1:1/fmc?connect_timeout=2");
  queueRange(1, 2500);
  // A store behind has two halves: storeBehind takes the queue and starts, collectStoredBehind
  // hands over the outcome and returns unwritten IDs to the queue. Until it is collected, no
  // second store starts.
  ASSERT_TRUE(processor->storeBehind(false));
  EXPECT_EQ(processor->queuedCount(), 0u);              // taken at once
  EXPECT_FALSE(processor->storeBehind(false));          // not before the outcome is collected
  CorrIdStoreAccess::queue(*processor, 7, idOf(7, 9));  // merged while the store runs
  const auto outcome = processor->collectStoredBehind();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->stored, ResultCode::kFailed);
  EXPECT_FALSE(outcome->agingTried);
  EXPECT_EQ(outcome->taken, 2500);
  EXPECT_EQ(outcome->left, 2500);
  ASSERT_TRUE(outcome->storeFailure);
  EXPECT_EQ(outcome->storeFailure->operation, Korvufmdb::kOpenConnecting);
  // 2500 IDs come back and CSN 7 was queued meanwhile, yet the size is 2500 and not 2501: the
  // returned ID meets a newer one under the same CSN and gives way to it.
  EXPECT_EQ(processor->queued().size(), 2500u);
  EXPECT_EQ(processor->queued().at(7), idOf(7, 9));

  CKorvuSettingOP::instance()->setDbUrl(reachable);
  processor->storeBehind(false);
  const auto again = processor->collectStoredBehind();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->stored, ResultCode::kSuccess);
  EXPECT_EQ(again->left, 0);
  EXPECT_EQ(rows(), 2500);
  EXPECT_EQ(db.rows("select CorrId from tbl_alm_correlated_id where Csn = 7")[0][0], idOf(7, 9));
}

TEST_P(CorrIdStore, StoredBehindAnOutageKeepsAtMostTheRecordLimitOfWhatItCouldNotWrite) {
  // The processor reads the limit when it is created, so the limit is set first, then the old
  // processor is dropped and a new one fetched.
  CKorvuSettingOP::instance()->setCurAlmMaxRecordNum(1000);
  CProcessAlmCorrIdMgr::resetForTests();
  processor = CProcessAlmCorrIdMgr::Instance();
  CKorvuSettingOP::instance()->setDbUrl(db.isSqlite() ? "sqlite:" + db.dir() + "/no/such/dir/store.db"
                                                      : "postgresql://fmc@127.0.0.1:1/fmc?connect_timeout=2");
  queueRange(1, 1500);
  processor->storeBehind(false);
  queueRange(2001, 2100);  // merged meanwhile: not given up for what the store could not write
  const auto outcome = processor->collectStoredBehind();
  ASSERT_TRUE(outcome);
  // Of the 1500 IDs taken, the limit of 1000 keeps 501..1500 and gives up the 500 oldest, 1..500.
  EXPECT_EQ(outcome->left, 1000);
  EXPECT_EQ(outcome->givenUp, 500);
  EXPECT_EQ(processor->givenUpCount(), 500);
  const auto queued = processor->queued();
  // 1000 returned plus the 100 queued meanwhile. The limit applies to what the store hands back,
  // not to the whole queue, which may therefore exceed it.
  EXPECT_EQ(queued.size(), 1100u);
  EXPECT_EQ(queued.begin()->first, 501);
  EXPECT_TRUE(queued.count(2100));
}

TEST_P(CorrIdStore, AnOutageKeepsAtMostTheRecordLimitQueuedGivingUpTheOldest) {
  CKorvuSettingOP::instance()->setCurAlmMaxRecordNum(1000);
  CProcessAlmCorrIdMgr::resetForTests();
  processor = CProcessAlmCorrIdMgr::Instance();
  CKorvuSettingOP::instance()->setDbUrl(db.isSqlite() ? "sqlite:" + db.dir() + "/no/such/dir/store.db"
                                                      : "postgresql://fmc@127.0.0.1:1/fmc?connect_timeout=2");
  queueRange(1, 1500);
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kFailed);
  EXPECT_EQ(processor->queued().size(), 1000u);
  EXPECT_EQ(processor->queued().begin()->first, 501);
  EXPECT_TRUE(
      TraceClient::Instance()->hasTrace("CProcessAlmCorrId::storeCorrIdIntoDB, store queue over the record "
                                        "limit(1000), 500 oldest IDs given up"));
  EXPECT_EQ(processor->givenUpCount(), 500);

  // After the CSN counter wrapped, the oldest are those after the newest CSN issued.
  FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, 50);
  queueRange(1, 50);
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kFailed);
  const auto queued = processor->queued();
  EXPECT_EQ(queued.size(), 1000u);
  EXPECT_TRUE(queued.count(50));
  EXPECT_FALSE(queued.count(550));
  EXPECT_TRUE(queued.count(551));
  EXPECT_EQ(processor->givenUpCount(), 550);

  // Reported by the stores that gave them up; the rest reaches the table.
  CKorvuSettingOP::instance()->setDbUrl(db.url());
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  // The rows are 1..50 and 551..1500, 50 + 950. Success speaks only for this store; the IDs given
  // up earlier remain in the counter.
  EXPECT_EQ(rows(), 1000);
}

TEST_P(CorrIdStore, AStormOfMergesWithTheStoreUpLosesNothing) {
  CKorvuSettingOP::instance()->setCurAlmMaxRecordNum(1000);
  CProcessAlmCorrIdMgr::resetForTests();
  processor = CProcessAlmCorrIdMgr::Instance();
  // Alarm 1 founds a group; 3..1202 each join it and are queued, more than
  // the record limit between two stores.
  const auto merge = [this](long first, long last) {
    AlmList batch;
    for (long csn = first; csn <= last; ++csn) {
      AlmHandle alarm = makeAlarm();
      alarm->lCsn = static_cast<int>(csn);
      // Alarm 1 lists CSN 2 and so founds the group {1, 2} without being queued. Each later alarm
      // lists 1, joins that known group and is queued, which makes 1200 entries for 3..1202.
      alarm->setAlmCorrId(csn == 1 ? "&1&2&" : "&" + std::to_string(csn) + "&1&");
      batch.push_back(alarm);
    }
    processor->processAlmCorrIdMerger(batch);
  };
  merge(1, 1);
  merge(3, 1202);
  EXPECT_EQ(processor->queuedCount(), 1200u);
  // 1200 entries exceed the limit of 1000, but merging gives nothing up. The limit takes effect
  // when a store cannot write, so with the database up all of them are stored.
  EXPECT_FALSE(TraceClient::Instance()->hasTrace("oldest IDs given up"));
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  EXPECT_EQ(rows(), 1200);
  EXPECT_EQ(processor->givenUpCount(), 0);
  EXPECT_EQ(processor->queuedCount(), 0u);
}

TEST_P(CorrIdStore, QueueKeepsFillingWhileStoresRun) {
  std::atomic<bool> done{false};
  std::thread merging([&] {
    for (long csn = 1; csn <= 3000; ++csn) CorrIdStoreAccess::queue(*processor, csn, idOf(csn));
    // Set after the last ID is queued, so the loop below cannot end while IDs are still to come.
    done = true;
  });
  long stores = 0;
  while (!done) {
    EXPECT_NE(processor->storeCorrIdIntoDB(), ResultCode::kFailed);
    ++stores;
  }
  merging.join();
  // IDs queued after the last store in the loop took its share are still waiting. Joining first
  // means nothing is added behind this final store.
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  EXPECT_TRUE(processor->queued().empty());
  EXPECT_EQ(rows(), 3000) << stores << " stores";
}

FMC_DB_BACKENDS(CorrIdStore);

TEST(CorrIdStoreFaults, ReadOnlySqliteFileKeepsEveryIdQueued) {
  TestDatabase db;
  std::string reason;
  ASSERT_TRUE(db.open("sqlite", reason)) << reason;
  ASSERT_EQ(Korvufmdb::CDBMaintain::instance()->Init(5), ResultCode::kSuccess);
  // The table is prepared while the file is writable. Closing makes the store open a new
  // connection with mode=ro instead of reusing a writable one.
  Korvufmdb::CDBMaintain::instance()->close();
  CKorvuSettingOP::instance()->setDbUrl(db.url() + "?mode=ro");
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  for (long csn = 1; csn <= 1200; ++csn) CorrIdStoreAccess::queue(*processor, csn, idOf(csn));
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kFailed);
  EXPECT_EQ(processor->queued().size(), 1200u);
  const auto readOnly = processor->lastDbFailure().last();
  ASSERT_TRUE(readOnly);
  // Read-only counts as Unavailable and not as Refused, so the IDs stay queued instead of being
  // given up one by one.
  EXPECT_EQ(readOnly->errorClass, SAErrorClass::Unavailable);
  EXPECT_EQ(readOnly->nativeCode, "8");  // SQLITE_READONLY
  EXPECT_EQ(db.count("select count(*) from tbl_alm_correlated_id"), 0);
}

TEST(CorrIdStoreFaults, PostgresqlStoppedBetweenBatchesLosesNothing) {
  fmtest::PrivatePgServer server;
  std::string reason;
  if (!server.start("fmc-pg-kill", reason)) {
    // Where PostgreSQL is required, a server that does not start fails the test instead of
    // skipping it.
    if (std::getenv("FMC_REQUIRE_PG")) FAIL() << reason;
    std::fprintf(stderr, "\n*** PostgreSQL test SKIPPED: %s ***\n\n", reason.c_str());
    GTEST_SKIP() << "PostgreSQL test SKIPPED: " << reason;
  }
  CKorvuSettingOP::instance()->setDbUrl(server.url());
  Korvufmdb::CDBMaintain::instance()->setConnPoolTimeOut(2000);
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  for (long csn = 1; csn <= 2500; ++csn) CorrIdStoreAccess::queue(*processor, csn, idOf(csn));

  StatementLog log;
  int batches = 0;
  log.onStatement_ = [&](const std::string& statement, std::size_t) {
    // The callback runs before the statement, so the server dies with batch one stored and batch
    // two not yet sent. The counter moves only for batch inserts, and retries take it past 2, so
    // the kill happens once.
    if (statement == kBatchInsert && ++batches == 2) server.run("kill");
  };
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kPartlyFailed);  // the first batch made it
  log.onStatement_ = nullptr;
  // 2500 less the 1000 of the first batch: both the batch that failed and the one after it are
  // kept.
  EXPECT_EQ(processor->queued().size(), 1500u);
  EXPECT_FALSE(TraceClient::Instance()->hasTrace("intoDB failed:"));

  ASSERT_EQ(server.run("restart"), 0);
  EXPECT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  EXPECT_TRUE(processor->queued().empty());
  long count = 0;
  EXPECT_EQ(Korvufmdb::CFMDBUtil::getCurrentCount("tbl_alm_correlated_id", count), ResultCode::kSuccess);
  EXPECT_EQ(count, 2500);
  Korvufmdb::CDBMaintain::instance()->close();
}
