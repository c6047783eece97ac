// The last failure of each database service: kept whole (class, native code,
// text, operation), told apart from earlier ones by the count, recorded from
// any thread (the current-alarm store's writer thread among them), and the
// shared helpers' failures counted for the service whose scope runs them, on
// its thread only.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TestDatabase.h"
#include "host/CurAlmMgr.h"
#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/DbLastFailure.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

using namespace Korvufm;
using namespace Korvufmdb;

namespace {

DbFailure failure(const std::string& code, const std::string& operation) {
  return {SAErrorClass::Unavailable, code, "text of " + code, operation};
}

TEST(DbLastFailure, KeepsTheLastFailureAndTellsItFromEarlierOnes) {
  DbLastFailure record;
  EXPECT_FALSE(record.last());
  const std::uint64_t before = record.count();
  EXPECT_FALSE(record.lastSince(before));

  record.record(failure("5", "first"));
  record.record(failure("13", "second"));
  ASSERT_TRUE(record.lastSince(before));
  EXPECT_EQ(record.lastSince(before)->nativeCode, "13");
  EXPECT_EQ(record.last()->operation, "second");
  EXPECT_EQ(record.last()->text, "text of 13");

  // A later operation that fails nowhere finds nothing of its own.
  const std::uint64_t later = record.count();
  EXPECT_FALSE(record.lastSince(later));
  EXPECT_TRUE(record.last());  // the earlier one is still the last

  record.clear();
  EXPECT_FALSE(record.last());
  EXPECT_FALSE(record.lastSince(before));
}

TEST(DbLastFailure, TakesAnExceptionWhole) {
  const DbFailure taken =
      DbFailure::of(SAException(SAErrorClass::Refused, "duplicate key value", "23505"), "the operation");
  EXPECT_EQ(taken.errorClass, SAErrorClass::Refused);
  EXPECT_EQ(taken.nativeCode, "23505");
  EXPECT_EQ(taken.text, "duplicate key value");
  EXPECT_EQ(taken.operation, "the operation");
}

// Threads record while others read: every failure read is one recorded
// whole, and the count is every failure recorded.
TEST(DbLastFailure, RecordsAndReadsFromManyThreads) {
  DbLastFailure record;
  const int kThreads = 4;
  const int kEach = 500;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&record, t] {
      for (int i = 0; i < kEach; ++i)
        record.record(failure(std::to_string(t), "thread " + std::to_string(t)));
    });
  }
  std::thread reader([&] {
    for (int i = 0; i < kThreads * kEach; ++i) {
      const auto last = record.last();
      if (last && last->operation != "thread " + last->nativeCode) torn = true;
    }
  });
  for (std::thread& thread : threads) thread.join();
  reader.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(record.count(), static_cast<std::uint64_t>(kThreads * kEach));
}

TEST(DbFailureScope, RoutesTheReportedFailuresOfItsThreadToItsRecord) {
  TraceClient::Instance()->setOutputNone();
  const SAException error(SAErrorClass::Unavailable, "database is locked", "5");
  DbLastFailure outer;
  DbLastFailure inner;
  CFMDBTools::showDBErrMsg(error, "outside");  // no scope: recorded nowhere
  EXPECT_EQ(DbFailureScope::current(), nullptr);
  {
    DbFailureScope outerScope(outer);
    CFMDBTools::showDBErrMsg(error, "in the outer scope");
    {
      DbFailureScope innerScope(inner);
      CFMDBTools::showDBErrMsg(error, "in the inner scope");
      // Another thread's failure is not this scope's.
      std::thread([&] { CFMDBTools::showDBErrMsg(error, "on another thread"); }).join();
    }
    EXPECT_EQ(DbFailureScope::current(), &outer);
  }
  EXPECT_EQ(DbFailureScope::current(), nullptr);
  ASSERT_TRUE(outer.last());
  EXPECT_EQ(outer.count(), 1u);
  EXPECT_EQ(outer.last()->operation, "in the outer scope");
  ASSERT_TRUE(inner.last());
  EXPECT_EQ(inner.count(), 1u);
  EXPECT_EQ(inner.last()->operation, "in the inner scope");
  EXPECT_EQ(inner.last()->nativeCode, "5");
  EXPECT_EQ(inner.last()->text, "database is locked");
}

// Opening fails in one of three stages, each named as the failure's
// operation; a scope's service, which needed the database opened, counts
// the failure as its own.
TEST(DbOpenFailure, NamesTheStageThatFailed) {
  TraceClient::Instance()->setOutputNone();
  CDBMaintain* maintain = CDBMaintain::instance();
  const struct {
    const char* url;
    const char* operation;
    SAErrorClass errorClass;
  } cases[] = {
      {"postgresql://fmc@127.0.0.1:notaport/fmc", kOpenReadingUrl, SAErrorClass::Statement},
      {"postgresql://fmc@127.0.0.1:1/fmc?connect_timeout=2", kOpenConnecting, SAErrorClass::Unavailable},
  };
  for (const auto& c : cases) {
    maintain->close();
    CKorvuSettingOP::instance()->setDbUrl(c.url);
    DbLastFailure service;
    {
      DbFailureScope scope(service);
      EXPECT_EQ(CFMDBTools::ExecuteSQL("delete from tbl_alm_correlated_id", 1, false), ResultCode::kFailed)
          << c.url;
    }
    const auto opened = maintain->openFailure().last();
    ASSERT_TRUE(opened) << c.url;
    EXPECT_EQ(opened->operation, c.operation) << c.url;
    EXPECT_EQ(opened->errorClass, c.errorClass) << c.url;
    EXPECT_EQ(opened->text, maintain->lastError()) << c.url;
    ASSERT_TRUE(service.last()) << c.url;
    EXPECT_EQ(service.last()->operation, c.operation) << c.url;
  }
  maintain->close();
}

class DbServiceFailure : public DbBackendTest {
 protected:
  void SetUp() override {
    DbBackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TraceClient::Instance()->setOutputNone();
    ASSERT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess) << CDBMaintain::instance()->lastError();
    CurAlmMgr::instance("tbl_cur_alm")->reset();
  }
  void TearDown() override {
    SACommand::setBeforeExecuteHook(nullptr);
    CurAlmMgr::instance("tbl_cur_alm")->reset();
    DbBackendTest::TearDown();
  }
};

class AnyAlarm : public AlarmFilter {
 public:
  bool isMatch(const AlmRecord_t&) const override { return false; }
};

AlmList oneAlarm(int csn) {
  AlmHandle alarm = makeAlarm();
  alarm->lCsn = csn;
  return {alarm};
}

// Creating the tables is the last stage of opening: a statement the
// database refuses there is named so.
TEST_P(DbServiceFailure, OpeningRecordsAFailureCreatingTheTables) {
  CDBMaintain::instance()->close();
  SACommand::setBeforeExecuteHook([](const std::string& statement, std::size_t) {
    if (statement.find("create table") != std::string::npos) {
      throw SAException(SAErrorClass::Statement, "permission denied for schema public", "42501");
    }
  });
  EXPECT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kFailed);
  const auto opened = CDBMaintain::instance()->openFailure().last();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->operation, kOpenCreatingTables);
  EXPECT_EQ(opened->nativeCode, "42501");
  SACommand::setBeforeExecuteHook(nullptr);
  EXPECT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess);
  EXPECT_EQ(CDBMaintain::instance()->openFailure().last()->nativeCode, "42501");  // a success keeps it
}

// Written as batches come, the failure is recorded on the caller's thread;
// written behind, the writer thread hands it over, and the failure recorded
// is the one flush reports, not one the writer met after it.
TEST_P(DbServiceFailure, TheCurrentAlarmStoreRecordsTheFailureItReports) {
  std::atomic<int> writes{0};
  SACommand::setBeforeExecuteHook([&writes](const std::string& statement, std::size_t) {
    if (statement.rfind("insert into tbl_cur_alm", 0) != 0) return;
    const bool first = ++writes == 1;
    throw SAException(SAErrorClass::Unavailable, first ? "database is locked" : "disk is full",
                      first ? "5" : "13");
  });
  AnyAlarm filter;
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "written behind" : "written as it comes");
    CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
    store->reset();
    writes = 0;
    store->setWriteBehind(behind);
    const std::uint64_t before = store->lastFailure().count();
    if (behind) {
      ASSERT_EQ(store->addRecords(oneAlarm(1), filter), CurAlmMgr::kAddOk);
      EXPECT_EQ(store->size(), 0u);  // waits for the writer, which failed
      ASSERT_EQ(store->addRecords(oneAlarm(2), filter), CurAlmMgr::kAddOk);
      EXPECT_EQ(store->flush(), ResultCode::kFailed);
      EXPECT_EQ(writes.load(), 2);
      EXPECT_EQ(store->flush(), CurAlmMgr::kAddOk);  // the first failure is the one reported
    } else {
      EXPECT_EQ(store->addRecords(oneAlarm(1), filter), ResultCode::kFailed);
    }
    EXPECT_EQ(store->lastFailure().count(), before + 1);
    const auto failed = store->lastFailure().lastSince(before);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorClass, SAErrorClass::Unavailable);
    EXPECT_EQ(failed->nativeCode, "5");
    EXPECT_EQ(failed->text, "database is locked");
    EXPECT_EQ(failed->operation, "CurAlmMgr::addRecords");
    store->setWriteBehind(false);
  }
}

FMC_DB_BACKENDS(DbServiceFailure);

}  // namespace
