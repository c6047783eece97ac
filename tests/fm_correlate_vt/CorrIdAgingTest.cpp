// Aging the CSN index and the table against the alarm history and the
// record limit, and deleting unloaded alarms' rows, on each backend.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include "CorrIdStoreAccess.h"
#include "TestDatabase.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "host/AlarmLogMgr.h"
#include "host/DBMaintain.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

using namespace Korvufm;

namespace {

// These texts are compared whole with what the hook receives, so they must equal the executed
// statements to the last character, including the blank at the end of the second one.
const char* const kTmpInsert = "insert into tbl_alm_correlated_id_tmp values(:Csn)";
const char* const kDeleteByTmp =
    "delete from tbl_alm_correlated_id where Csn in (select Csn from tbl_alm_correlated_id_tmp ) ";

class CorrIdAging : public DbBackendTest {
 protected:
  void SetUp() override {
    DbBackendTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to be
    // checked here before the code below relies on a database.
    if (IsSkipped() || HasFatalFailure()) return;
    // The numbers in the tests rest on this limit: aging begins at 1000 index entries and cuts 100
    // of them.
    CKorvuSettingOP::instance()->setCurAlmMaxRecordNum(1000);
    // The processor outlives a single test. It is reset before the pointer is fetched, so that
    // index, queue and pending deletes start empty and the pointer refers to the new state.
    CProcessAlmCorrIdMgr::resetForTests();
    processor = CProcessAlmCorrIdMgr::Instance();
    TraceClient::Instance()->setCapture(true);
    SACommand::setBeforeExecuteHook([this](const std::string& statement, std::size_t rows) {
      {
        // The lock has its own block and is released before onStatement runs. That callback may
        // execute statements itself, which enter this hook again on the same thread, and
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> guard(mutex);
        statements.emplace_back(statement, rows);
      }
      if (onStatement) onStatement(statement);
    });
  }
  // Sets both ends of the alarm history: the lowest CSN logged and the newest one issued. A lowest
  // above the newest, as in (900, 50), is how the tests express a counter that has wrapped.
  void history(long minCsn, long maxCsn) {
    CAlarmLogMgr::instance()->logAlarm(minCsn);
    FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, maxCsn);
  }
  // Fills the index in memory and leaves the table alone; storeRange is its counterpart for the
  // table.
  void indexRange(long first, long last) {
    for (long csn = first; csn <= last; ++csn)
      CorrIdStoreAccess::index(*processor, csn, "&" + std::to_string(csn));
  }
  void storeRange(long first, long last) {
    for (long csn = first; csn <= last; ++csn)
      CorrIdStoreAccess::queue(*processor, csn, "&" + std::to_string(csn) + "&");
    // A fatal assertion in a helper ends the helper, not the test that called it.
    ASSERT_EQ(processor->storeCorrIdIntoDB(), ResultCode::kSuccess);
  }
  std::vector<long> storedCsns() const {
    std::vector<long> csns;
    // Sorted, so that front() and back() are the lowest and highest CSN stored.
    for (const auto& row : db.rows("select Csn from tbl_alm_correlated_id order by Csn"))
      csns.push_back(std::stol(row[0]));
    return csns;
  }
  // Returns a copy made under the lock, because the store's own thread may still be adding
  // statements.
  std::vector<std::pair<std::string, std::size_t>> ran() {
    std::lock_guard<std::mutex> guard(mutex);
    return statements;
  }
  bool ranStatement(const std::string& statement) {
    for (const auto& entry : ran()) {
      if (entry.first == statement) return true;
    }
    return false;
  }
  // One entry per temporary table insert, in order of execution. The record is not emptied within
  // a test, so later checks list the earlier batches as well.
  std::vector<std::size_t> tmpInsertRows() {
    std::vector<std::size_t> rows;
    for (const auto& entry : ran()) {
      if (entry.first == kTmpInsert) rows.push_back(entry.second);
    }
    return rows;
  }

  // Not owned here. A test that resets the manager has to fetch this pointer again.
  CProcessAlmCorrId* processor = nullptr;
  // Runs before every statement of any connection (also of those it runs itself).
  std::function<void(const std::string&)> onStatement;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::size_t>> statements;
};

}  // namespace

TEST_P(CorrIdAging, IndexIsCutBackToNinetyPercentLowestFirst) {
  history(1, 5000);
  indexRange(1, 999);
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kSuccess);
  EXPECT_EQ(processor->indexed().size(), 999u);  // below the limit: nothing

  // The thousandth entry reaches the limit, so a tenth goes: 1 to 100 are removed, 900 stay and
  // 101 is the lowest.
  indexRange(1000, 1000);
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kSuccess);
  const auto index = processor->indexed();
  EXPECT_EQ(index.size(), 900u);
  EXPECT_EQ(index.begin()->first, 101);
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("in mem, curNum:1000, maxNum:1000, processNum:100"));
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("don't need to delete DB. curNum:0, maxNum:1000"));
}

TEST_P(CorrIdAging, TableOverTheLimitLosesRowsOlderThanTheHistory) {
  storeRange(1, 1100);
  // Of the 1100 rows, those below the lowest logged CSN are old: 1 to 499 go and 500 to 1100 stay,
  // which makes 601.
  history(500, 2000);
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kSuccess);
  EXPECT_TRUE(ranStatement("delete from tbl_alm_correlated_id where Csn < 500"));
  EXPECT_EQ(storedCsns().front(), 500);
  EXPECT_EQ(storedCsns().size(), 601u);
}

TEST_P(CorrIdAging, StoredBehindTheIndexIsCutAtOnceAndTheTableAgedOnTheStoresThread) {
  // The rows are only queued, not stored as in storeRange, so that storeBehind has them to write
  // before the table is aged.
  for (long csn = 1; csn <= 1100; ++csn)
    CorrIdStoreAccess::queue(*processor, csn, "&" + std::to_string(csn) + "&");
  indexRange(1, 1000);
  history(500, 2000);
  processor->storeBehind(true);
  // Later merges read the index cut and the queue taken, whatever the thread has done.
  EXPECT_EQ(processor->indexed().size(), 900u);
  EXPECT_EQ(processor->queuedCount(), 0u);
  // The outcome is collected before the table is examined, since the rows are written and aged on
  // another thread. The checks on index and queue above need no such wait.
  const auto outcome = processor->collectStoredBehind();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->stored, ResultCode::kSuccess);
  EXPECT_TRUE(outcome->agingTried);
  EXPECT_EQ(outcome->aged, ResultCode::kSuccess);
  EXPECT_EQ(outcome->taken, 1100);
  EXPECT_TRUE(ranStatement("delete from tbl_alm_correlated_id where Csn < 500"));
  EXPECT_EQ(storedCsns().size(), 601u);
  EXPECT_FALSE(processor->collectStoredBehind());  // heard of once
}

TEST_P(CorrIdAging, AfterTheCounterWrapsAgingStartsAfterTheNewestCsn) {
  storeRange(1, 1001);
  indexRange(1, 1000);
  // The lowest logged CSN, 900, lies above the newest, 50. The CSNs between them are therefore the
  // oldest, and 1 to 50 are new ones that must survive.
  history(900, 50);
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kSuccess);
  // Index: 51..150 go (the oldest after the wrap), 1..50 and 151.. stay.
  const auto index = processor->indexed();
  EXPECT_EQ(index.size(), 900u);
  EXPECT_TRUE(index.count(50));
  EXPECT_FALSE(index.count(51));
  EXPECT_FALSE(index.count(150));
  EXPECT_TRUE(index.count(151));
  EXPECT_TRUE(ranStatement("delete from tbl_alm_correlated_id where (Csn < 900) and (Csn > 50)"));
  const auto csns = storedCsns();
  EXPECT_EQ(csns.size(), 50u + 102u);  // 1..50 and 900..1001
  EXPECT_EQ(csns[49], 50);
  EXPECT_EQ(csns[50], 900);
}

TEST_P(CorrIdAging, WrappedAgingStartsAfterTheNewestCsnOrAtTheLowestWhenItIsNotIndexed) {
  indexRange(1, 1000);
  // Wrapped again, now with the newest CSN in the middle of the index: the cut of 100 begins at
  // 801 and ends at 900.
  history(900, 800);
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kSuccess);
  const auto index = processor->indexed();
  EXPECT_TRUE(index.count(800));
  EXPECT_FALSE(index.count(801));
  EXPECT_FALSE(index.count(900));
  EXPECT_TRUE(index.count(901));

  CProcessAlmCorrIdMgr::resetForTests();
  processor = CProcessAlmCorrIdMgr::Instance();
  indexRange(1000, 1999);
  FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, 50);  // not in the index
  // With 50 missing from the index there is no place to start after, so the cut falls back to the
  // lowest entry: 1000 to 1099 go and 1100 comes first.
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kSuccess);
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("find lCurMaxCsn:50 failed"));
  EXPECT_EQ(processor->indexed().begin()->first, 1100);
}

TEST_P(CorrIdAging, WhatStopsAgingBeforeItStarts) {
  // Enough entries to reach the limit, so aging would have work to do if nothing held it back.
  indexRange(1, 1000);
  // No alarm history yet: nothing is known to be old.
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kFailed);
  history(1, 2000);
  CFMServiceFlag::instance()->setServiceStatus(CFMServiceFlag::SERVICE_STOPPING);
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kFailed);
  CFMServiceFlag::instance()->setServiceStatus(0);
  ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, ProductAlarmProcessImpl::kFlagOff);
  // With correlation ids switched off the call reports success although it does nothing, unlike
  // the two refusals before it. The full index and the empty statement list below confirm that.
  EXPECT_EQ(processor->deleteCorrIdFromDBAndMem(), ResultCode::kSuccess);
  EXPECT_EQ(processor->indexed().size(), 1000u);
  EXPECT_TRUE(ran().empty());
}

TEST_P(CorrIdAging, UnbrokenRunsGoByRangeOthersThroughTheTemporaryTable) {
  storeRange(1, 20);
  EXPECT_EQ(CorrIdStoreAccess::deleteCsns(*processor, {5, 6, 7}), ResultCode::kSuccess);
  EXPECT_TRUE(ranStatement("delete from tbl_alm_correlated_id where (Csn >= 5) and (Csn <= 7)"));
  EXPECT_TRUE(tmpInsertRows().empty());

  // The gap at 10 makes this set unfit for a range, which would take row 10 along, so its two CSNs
  // go through the temporary table.
  EXPECT_EQ(CorrIdStoreAccess::deleteCsns(*processor, {9, 11}), ResultCode::kSuccess);
  EXPECT_EQ(tmpInsertRows(), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(ranStatement(kDeleteByTmp));
  EXPECT_EQ(storedCsns(), (std::vector<long>{1, 2, 3, 4, 8, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  // The temporary table has to be empty after use, or its rows would join the next delete.
  EXPECT_EQ(db.count("select count(*) from tbl_alm_correlated_id_tmp"), 0);
}

TEST_P(CorrIdAging, AnotherServerOnTheStoreNeitherKeepsOurRowsNorLosesItsOwn) {
  storeRange(1, 20);
  // The other server, on a connection of its own, deletes its CSN 13 through
  // a table of the temporary table's name: it empties it and writes 13 just
  // before our delete by the temporary table runs.
  std::unique_ptr<SAConnection> other = db.connect();
  bool interfered = false;
  onStatement = [&](const std::string& statement) {
    // Interferes once, at the first delete by the temporary table. The second deleteCsns call runs
    // the same statement and must pass undisturbed.
    if (interfered || statement != kDeleteByTmp) return;
    interfered = true;
    other->run("delete from tbl_alm_correlated_id_tmp");
    other->run("insert into tbl_alm_correlated_id_tmp values(13)");
  };
  EXPECT_EQ(CorrIdStoreAccess::deleteCsns(*processor, {9, 11}), ResultCode::kSuccess);
  EXPECT_TRUE(interfered);
  // Ours is empty after use: an overlapping set goes in again.
  EXPECT_EQ(CorrIdStoreAccess::deleteCsns(*processor, {11, 15}), ResultCode::kSuccess);
  // The callback refers to local variables of this test, so it is dropped before they go out of
  // scope.
  onStatement = nullptr;
  EXPECT_EQ(storedCsns(), (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 16, 17, 18, 19, 20}));
  // The other connection still sees just its own 13, so the two servers do not share the rows of
  // that table.
  EXPECT_EQ(other->queryNumber("select count(*) from tbl_alm_correlated_id_tmp"), 1);
}

TEST_P(CorrIdAging, StoppingBetweenBatchesHandsTheCsnsNotYetDeletedBack) {
  std::set<long> unloaded;
  // Even CSNs only, 2500 in all, so each batch has gaps and must use the temporary table, whose
  // insert triggers the stop.
  for (long csn = 2; csn <= 5000; csn += 2) unloaded.insert(csn);
  storeRange(1, 5000);
  indexRange(1, 5000);
  const auto stopAtTmpInsert = [](const std::string& statement) {
    if (statement == kTmpInsert)
      CFMServiceFlag::instance()->setServiceStatus(CFMServiceFlag::SERVICE_STOPPING);
  };
  // Handing a set over may empty it, so a copy is given and `unloaded` stays whole for the
  // comparison below.
  std::set<long> handed = unloaded;
  processor->setDeleteCsn(handed);
  onStatement = stopAtTmpInsert;
  processor->delUnloadCorrIdFromDBAndMemByTmp();
  onStatement = nullptr;
  CFMServiceFlag::instance()->setServiceStatus(0);
  EXPECT_TRUE(TraceClient::Instance()->hasTrace(
      "CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp, the system is stopping!"));
  // The stop arrives during the first batch, which is still completed: 2 to 2000 are deleted, 4000
  // rows remain, and the CSNs from 2002 on are pending again.
  EXPECT_EQ(tmpInsertRows(), (std::vector<std::size_t>{1000}));
  EXPECT_EQ(storedCsns().size(), 4000u);
  const std::set<long> pending = processor->pendingDeletes();
  EXPECT_EQ(pending, (std::set<long>(unloaded.find(2002), unloaded.end())));

  // With the service running again, the 1500 CSNs handed back are deleted without being set anew.
  // The 2500 odd rows remain, 4999 the highest.
  processor->delUnloadCorrIdFromDBAndMemByTmp();
  EXPECT_EQ(storedCsns().size(), 2500u);
  EXPECT_EQ(storedCsns().back(), 4999);
  EXPECT_TRUE(processor->pendingDeletes().empty());

  // Deleted in full before the stop: nothing is left to hand back.
  std::set<long> few = {1, 3, 7};
  processor->setDeleteCsn(few);
  onStatement = stopAtTmpInsert;
  processor->delUnloadCorrIdFromDBAndMemByTmp();
  onStatement = nullptr;
  CFMServiceFlag::instance()->setServiceStatus(0);
  EXPECT_TRUE(processor->pendingDeletes().empty());
  EXPECT_EQ(storedCsns().front(), 5);
}

TEST_P(CorrIdAging, UnloadedCsnsAreDeletedInBatchesFromIndexAndTable) {
  // Every other CSN, so no batch is an unbroken run.
  std::set<long> unloaded;
  for (long csn = 2; csn <= 5000; csn += 2) unloaded.insert(csn);
  storeRange(1, 5000);
  indexRange(1, 5000);
  std::set<long> handed = unloaded;
  processor->setDeleteCsn(handed);
  EXPECT_TRUE(handed.empty());  // an empty pending set takes the caller's whole
  processor->delUnloadCorrIdFromDBAndMemByTmp();
  // The 2500 CSNs split into two full batches of 1000 and a rest of 500.
  EXPECT_EQ(tmpInsertRows(), (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_EQ(storedCsns().size(), 2500u);
  EXPECT_EQ(processor->indexed().size(), 2500u);
  EXPECT_FALSE(processor->indexed().count(2));
  EXPECT_TRUE(processor->pendingDeletes().empty());

  // At most 1000: deleted in full, then once more as the one batch.
  std::set<long> few;
  for (long csn = 1; csn <= 1200; csn += 2) few.insert(csn);
  processor->setDeleteCsn(few);
  processor->delUnloadCorrIdFromDBAndMemByTmp();
  // The first three entries come from the run above. The 600 CSNs of this run appear twice, once
  // for the full delete and once for the batch.
  EXPECT_EQ(tmpInsertRows(), (std::vector<std::size_t>{1000, 1000, 500, 600, 600}));
  EXPECT_EQ(storedCsns().front(), 1201);

  processor->delUnloadCorrIdFromDBAndMemByTmp();
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("delUnloadCorrIdFromDBAndMemByTmp setCsn is empty"));
}

TEST_P(CorrIdAging, FailedDeletesAreHandedBackForTheNextRun) {
  storeRange(1, 10);
  // The open connection is closed so that the next statement has to connect again, this time with
  // the unusable URL set below.
  Korvufmdb::CDBMaintain::instance()->close();
  CKorvuSettingOP::instance()->setDbUrl(db.isSqlite() ? "sqlite:" + db.dir() + "/no/such/dir/x.db"
                                                      : "postgresql://fmc@127.0.0.1:1/fmc?connect_timeout=2");
  std::set<long> csns = {2, 4, 6};
  processor->setDeleteCsn(csns);
  processor->delUnloadCorrIdFromDBAndMemByTmp();
  EXPECT_EQ(processor->pendingDeletes(), (std::set<long>{2, 4, 6}));
  EXPECT_TRUE(TraceClient::Instance()->hasTrace("delete setDelCsnByBatch filed(33002)"));

  // A second set joins the pending one; the caller keeps its copy.
  std::set<long> more = {8};
  processor->setDeleteCsn(more);
  // The pending set still holds 2, 4 and 6, so 8 is merged in and the caller's set is left as it
  // was. Only an empty pending set takes the caller's contents away.
  EXPECT_EQ(more, (std::set<long>{8}));

  CKorvuSettingOP::instance()->setDbUrl(db.url());
  // One run with the working database deletes the three CSNs that failed before together with the
  // 8 added since.
  processor->delUnloadCorrIdFromDBAndMemByTmp();
  EXPECT_TRUE(processor->pendingDeletes().empty());
  EXPECT_EQ(storedCsns(), (std::vector<long>{1, 3, 5, 7, 9, 10}));
}

// TEST_P bodies do not run until their suite is instantiated with parameters; this supplies the
// database backends.
FMC_DB_BACKENDS(CorrIdAging);
