// How long the database layer waits: on another process's SQLite lock for
// the URL's busy time-out, and on a PostgreSQL server that has stopped
// answering for its statement time-out and a second more, after which the
// call fails as unavailable.
#include <gtest/gtest.h>

#include <chrono>

#include "PrivatePgServer.h"
#include "TestDatabase.h"
#include "host/DbUrl.h"
#include "host/SqlAccess.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::unique_ptr<SAConnection> connectTo(const std::string& text) {
  DbUrl url;
  std::string problem;
  EXPECT_TRUE(DbUrl::parse(text, url, problem)) << problem;
  const char* password = std::getenv("FMC_DB_PASSWORD");
  auto connection =
      std::make_unique<SAConnection>(url, url.backend == DbBackend::Sqlite || !password ? "" : password);
  connection->Connect();
  return connection;
}

// The failure of `action`, or "" when it succeeded.
template <typename Action>
std::string failureOf(Action action, SAErrorClass& errorClass) {
  try {
    action();
  } catch (const SAException& error) {
    errorClass = error.ErrClass();
    return error.ErrText();
  }
  return "";
}

}  // namespace

TEST(DbTimeout, ALockedSqliteStoreIsWaitedOnForTheUrlsBusyTimeOut) {
  TestDatabase db;
  std::string reason;
  ASSERT_TRUE(db.open("sqlite", reason)) << reason;
  std::unique_ptr<SAConnection> holder = db.connect();
  holder->run("create table t (x integer)");
  holder->run("begin immediate");  // the write lock, held
  std::unique_ptr<SAConnection> waiter = connectTo(db.url() + "?busy_timeout_ms=300");
  SAErrorClass errorClass = SAErrorClass::Statement;
  const Clock::time_point start = Clock::now();
  const std::string failure = failureOf([&] { waiter->run("insert into t values (1)"); }, errorClass);
  const long waited = msSince(start);
  EXPECT_NE(failure.find("locked"), std::string::npos) << failure;
  EXPECT_EQ(errorClass, SAErrorClass::Unavailable);
  // Not at once, and well before the default 5 s.
  EXPECT_GE(waited, 250);
  EXPECT_LT(waited, 3000);
  holder->run("rollback");
}

TEST(DbTimeout, APostgresqlServerThatStopsAnsweringIsGivenUpAfterTheStatementTimeOut) {
  fmtest::PrivatePgServer server;
  std::string reason;
  if (!server.start("fmc-pg-timeout", reason)) {
    if (std::getenv("FMC_REQUIRE_PG")) FAIL() << reason;
    std::fprintf(stderr, "\n*** PostgreSQL test SKIPPED: %s ***\n\n", reason.c_str());
    GTEST_SKIP() << "PostgreSQL test SKIPPED: " << reason;
  }
  const std::string url = server.url() + "?statement_timeout=400&connect_timeout=2";
  std::unique_ptr<SAConnection> connection = connectTo(url);
  EXPECT_EQ(connection->queryNumber("select 7"), 7);
  // The server's own time-out ends a statement that runs too long.
  SAErrorClass errorClass = SAErrorClass::Statement;
  std::string failure = failureOf([&] { connection->run("select pg_sleep(5)"); }, errorClass);
  EXPECT_NE(failure.find("statement timeout"), std::string::npos) << failure;
  EXPECT_EQ(errorClass, SAErrorClass::Unavailable);

  ASSERT_TRUE(server.pause());
  // A statement on an open connection: the server cannot end it, the layer does.
  Clock::time_point start = Clock::now();
  failure = failureOf([&] { connection->run("select 1"); }, errorClass);
  long waited = msSince(start);
  EXPECT_NE(failure.find(" did not answer within 1400 ms (statement_timeout 400 ms and 1000 ms more)"),
            std::string::npos)
      << failure;
  EXPECT_EQ(errorClass, SAErrorClass::Unavailable);
  EXPECT_GE(waited, 1300);
  EXPECT_LT(waited, 10000);
  EXPECT_FALSE(connection->isConnected());
  // Asking whether an open connection is usable, as the pool does before lending it.
  std::unique_ptr<SAConnection> idle;
  server.resume();
  idle = connectTo(url);
  ASSERT_TRUE(server.pause());
  start = Clock::now();
  EXPECT_FALSE(idle->isConnected());
  EXPECT_LT(msSince(start), 10000);
  // A new connection: libpq's connect time-out.
  start = Clock::now();
  failure = failureOf([&] { connectTo(url); }, errorClass);
  EXPECT_NE(failure.find("timeout expired"), std::string::npos) << failure;
  EXPECT_EQ(errorClass, SAErrorClass::Unavailable);
  EXPECT_LT(msSince(start), 10000);

  server.resume();
  connection = connectTo(url);
  EXPECT_EQ(connection->queryNumber("select 8"), 8);
}
