// A session scope of the database layer on each backend: the ready-made
// statements of its thread run on its one connection, whose temporary CSN
// table no other connection sees, even beside a shared table of that name.
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/ResultCode.h"

namespace ResultCode = Korvufm::ResultCode;

using namespace Korvufmdb;

namespace {

class DbSession : public DbBackendTest {
 protected:
  void SetUp() override {
    DbBackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess) << CDBMaintain::instance()->lastError();
  }
};

}  // namespace

TEST_P(DbSession, StatementsOfAScopeRunOnItsConnectionAndItsTableIsItsOwn) {
  // The host's shared table of that name, with a row of another server.
  db.connect()->run("insert into tbl_alm_correlated_id_tmp values(99)");
  EXPECT_EQ(CFMDBTools::createSessionCsnTable("tbl_alm_correlated_id_tmp"),
            ResultCode::kFailed);  // no session

  FMAutoTransaction lease(CDBMaintain::instance()->GetDBPool(), 1000);
  {
    CFMDBSessionScope session(lease.getConn());
    EXPECT_EQ(CFMDBSessionScope::current(), lease.getConn());
    ASSERT_EQ(CFMDBTools::createSessionCsnTable("tbl_alm_correlated_id_tmp"), ResultCode::kSuccess);
    EXPECT_EQ(CFMDBTools::createSessionCsnTable("tbl_alm_correlated_id_tmp"), ResultCode::kSuccess);  // kept
    EXPECT_EQ(CFMDBTools::ExecuteSQL("insert into tbl_alm_correlated_id_tmp values(1)", 1, false),
              ResultCode::kSuccess);
    EXPECT_EQ(CFMDBTools::ExecuteSqlWithOneTable("tbl_alm_correlated_id_tmp",
                                                 "insert into tbl_alm_correlated_id_tmp values(2)", 2),
              ResultCode::kSuccess);
    long count = 0;
    EXPECT_EQ(CFMDBUtil::getCurrentCount("tbl_alm_correlated_id_tmp", count), ResultCode::kSuccess);
    EXPECT_EQ(count, 2);
    // Every other connection (the pool's others, another server's) sees only the shared table.
    EXPECT_EQ(db.count("select count(*) from tbl_alm_correlated_id_tmp"), 1);
    EXPECT_EQ(CFMDBTools::truncateTable("tbl_alm_correlated_id_tmp"), ResultCode::kSuccess);
    EXPECT_EQ(CFMDBUtil::getCurrentCount("tbl_alm_correlated_id_tmp", count), ResultCode::kSuccess);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(CFMDBSessionScope::current(), nullptr);
  EXPECT_EQ(db.count("select count(*) from tbl_alm_correlated_id_tmp"), 1);
}

FMC_DB_BACKENDS(DbSession);
