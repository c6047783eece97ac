// The host's tables on each backend: created once however many servers open
// a fresh store at the same moment, and taking the same texts on both, of any
// length, also where an earlier release made them with bounded columns.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "TestDatabase.h"
#include "host/AlmRecord.h"
#include "host/CurAlmMgr.h"
#include "host/DBMaintain.h"
#include "host/ResultCode.h"

using namespace Korvufm;
using namespace Korvufmdb;

namespace {

class DbTables : public DbBackendTest {};

// Opens `count` connections to the store of `db` and has them all create the
// host's tables at once; the failures' texts.
std::vector<std::string> createAtOnce(const TestDatabase& db, int count) {
  std::vector<std::unique_ptr<SAConnection>> connections;
  for (int i = 0; i < count; ++i) connections.push_back(db.connect());
  std::mutex mutex;
  std::condition_variable go;
  int ready = 0;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        go.notify_all();
        go.wait(lock, [&] { return ready == count; });
      }
      try {
        createHostTables(*connections[i]);
      } catch (const SAException& error) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(error.ErrNativeCode() + ": " + error.ErrText());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return failures;
}

class AnyAlarm : public AlarmFilter {
 public:
  bool isMatch(const AlmRecord_t&) const override { return true; }
};

// Stores one alarm whose texts are far longer than any bounded column, and
// an ID as long, and reads them back.
void expectLongTextsStored(const TestDatabase& db) {
  const std::string fdn = "NE=1,SHELF=1,SLOT=" + std::string(587, '7');  // 605 characters
  const std::string location = "board=" + std::string(100000, 'x') + "\u00e9";
  const std::string corrId = "&" + std::string(4000, '9') + "&";
  AlmHandle alarm = makeAlarm();
  alarm->lCsn = 605;
  alarm->strNeFdn = fdn;
  alarm->strFdn = fdn + ",PORT=1";
  alarm->setLocation(location);
  alarm->setRootId(corrId);
  alarm->setAlmCorrId(corrId);
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  store->reset();
  ASSERT_EQ(store->addRecords({alarm}, AnyAlarm()), CurAlmMgr::kAddOk);
  const auto rows = db.rows("select NeFdn, Fdn, Location, RootId, CorrId from tbl_cur_alm where Csn = 605");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{fdn, fdn + ",PORT=1", location, corrId, corrId}));

  FMAutoTransaction lease(CDBMaintain::instance()->GetDBPool(), 1000);
  SACommand insert(lease.getConn(), "insert into tbl_alm_correlated_id values(:v1,:v2)");
  insert.ParamByIndex(0).setAsLong(605);
  insert.ParamByIndex(1).setAsString(corrId);
  insert.Execute();
  EXPECT_EQ(db.rows("select CorrId from tbl_alm_correlated_id where Csn = 605")[0][0], corrId);
}

}  // namespace

TEST_P(DbTables, LongTextsAreStoredAlikeOnBothStores) {
  ASSERT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess) << CDBMaintain::instance()->lastError();
  expectLongTextsStored(db);
}

// Tables an earlier release made, with texts bounded to 512 and 1024
// characters: their text columns are widened when the store is opened (on
// SQLite the bound was never kept), and their rows stay as they were.
TEST_P(DbTables, BoundedTextColumnsOfAnEarlierReleaseAreWidened) {
  std::unique_ptr<SAConnection> earlier = db.connect();
  earlier->run("create table tbl_alm_correlated_id (Csn integer primary key, CorrId varchar(512) not null)");
  earlier->run(
      "create table tbl_cur_alm (Csn integer primary key, GroupId integer, AlarmId integer,"
      " Kind integer, Level integer, Cleared integer, NeType integer, NeFdn varchar(512), Fdn varchar(512),"
      " Location varchar(1024), OccurUtc bigint, ClearUtc bigint, RootId varchar(512), CorrId varchar(512),"
      " Acked integer not null default 0)");
  earlier->run("insert into tbl_alm_correlated_id values (1, '&1&2&')");
  ASSERT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess) << CDBMaintain::instance()->lastError();
  EXPECT_EQ(db.rows("select CorrId from tbl_alm_correlated_id where Csn = 1")[0][0], "&1&2&");
  expectLongTextsStored(db);
  if (!db.isSqlite()) {
    EXPECT_EQ(
        db.count("select count(*) from information_schema.columns where table_name in"
                 " ('tbl_alm_correlated_id', 'tbl_cur_alm') and data_type <> 'text' and data_type not in"
                 " ('integer', 'bigint')"),
        0);
  }
}

TEST_P(DbTables, ServersOpeningAFreshStoreTogetherAllFindTheTables) {
  // Each round a fresh store; without a lock around the creation PostgreSQL
  // lets two sessions make the same type row, and one fails on its unique index.
  for (int round = 0; round < 8; ++round) {
    TestDatabase fresh;
    std::string reason;
    ASSERT_TRUE(fresh.open(GetParam(), reason)) << reason;
    const std::vector<std::string> failures = createAtOnce(fresh, 6);
    EXPECT_TRUE(failures.empty()) << "round " << round << ": " << failures.front();
    for (const char* table : {"tbl_alm_correlated_id", "tbl_alm_correlated_id_tmp", "tbl_cur_alm"}) {
      EXPECT_EQ(fresh.count(std::string("select count(*) from ") + table), 0) << table;
    }
  }
}

FMC_DB_BACKENDS(DbTables);
