// The stores of a replay through the fmcorr binary: a fresh in-memory store
// unless --db names one, a named store's earlier rows said once, database
// failures named by their cause, IDs the queue's bound gave up or the table
// refused counted as such, and IDs left unstored after the final store a
// failure (PostgreSQL killed while the final store waits on a row).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "PrivatePgServer.h"
#include "ReplayFixture.h"

namespace {

class ReplayStore : public ReplayFixture {};

// Whether the test's own transaction (psql fed through a pipe) has done its
// statement and holds its row: on a loaded machine psql may take seconds to
// start, and a replay begun before would never meet the held row.
bool holderHoldsItsRow(const fmtest::PrivatePgServer& server) {
  for (int wait = 0; wait < 1000; ++wait) {
    if (server.query("select count(*) from pg_stat_activity where state = 'idle in transaction'") == "1")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(ReplayStore, ASecondReplayInTheSameDirectoryStartsFromAFreshStore) {
  const std::string arguments = "--alarms alarms.jsonl --quiet --out ";
  ASSERT_EQ(run("env -u FMC_DB_URL " + fmcorr + " replay --rules rules.xml --config '" + FMC_EXAMPLES_DIR +
                "/config' " + arguments + "first.jsonl"),
            0)
      << printed();
  ASSERT_EQ(run("env -u FMC_DB_URL " + fmcorr + " replay --rules rules.xml --config '" + FMC_EXAMPLES_DIR +
                "/config' " + arguments + "second.jsonl"),
            0)
      << printed();
  EXPECT_EQ(read("first.jsonl"), read("second.jsonl"));
  // A file store, from the settings or anywhere, would keep the first run's rows and refuse the second's.
  EXPECT_FALSE(std::filesystem::exists(work_ / "fmcorr.db"));
}

TEST_F(ReplayStore, ANamedStoreWithEarlierRowsIsSaidOnceAndUsed) {
  ASSERT_EQ(replay("--alarms alarms.jsonl --db sqlite:store.db --out first.jsonl"), 0) << printed();
  EXPECT_FALSE(printedHas("from earlier runs")) << printed();
  EXPECT_TRUE(printedHas("correlation IDs      1 stored\n")) << printed();
  ASSERT_EQ(replay("--alarms alarms.jsonl --db sqlite:store.db --out second.jsonl"), 0) << printed();
  EXPECT_TRUE(printedHas("fmcorr replay: database sqlite:store.db holds 1 correlation ID from earlier runs"))
      << printed();
  EXPECT_TRUE(printedHas("correlation IDs      1 stored\n")) << printed();
  EXPECT_EQ(read("first.jsonl"), read("second.jsonl"));
}

TEST_F(ReplayStore, DatabaseFailuresNameTheirCause) {
  ASSERT_EQ(replay("--alarms alarms.jsonl --db sqlite:store.db --quiet"), 0) << printed();

  EXPECT_EQ(replay("--alarms alarms.jsonl --db 'sqlite:store.db?mode=ro' --quiet"), 1);
  EXPECT_TRUE(
      printedHas("the current-alarm store could not be written: the database is read-only "
                 "(database sqlite:store.db?mode=ro)"))
      << printed();

  // Another process writing the store holds its lock past the busy time-out.
  FILE* holder = ::popen(("cd '" + work_.string() + "' && sqlite3 store.db >/dev/null 2>&1").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  // The holder waits for the lock while the probe below has it for a moment:
  // without a busy time-out its BEGIN would fail and it would hold nothing.
  std::fputs(".timeout 20000\nBEGIN IMMEDIATE;\nINSERT INTO tbl_alm_correlated_id VALUES (999, 'held');\n",
             holder);
  std::fflush(holder);
  // sqlite3 may take seconds to start on a loaded machine: the wait ends as soon as it holds the lock.
  bool locked = false;
  for (int wait = 0; wait < 600 && !locked; ++wait) {
    locked = run("sqlite3 -cmd '.timeout 0' store.db 'BEGIN IMMEDIATE; ROLLBACK;'") != 0;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(locked) << "the lock was not taken";
  // Each write that meets the lock waits for the busy time-out; a short one keeps the test quick.
  EXPECT_EQ(replay("--alarms alarms.jsonl --db 'sqlite:store.db?busy_timeout_ms=100' --quiet"), 1);
  // Which write meets the lock first (opening the store, the current alarms,
  // the correlation IDs) depends on the machine's pace; the cause is the point.
  EXPECT_TRUE(printedHas("the database is locked by another process")) << printed();
  EXPECT_TRUE(printedHas("sqlite:store.db")) << printed();
  std::fputs("ROLLBACK;\n", holder);
  ::pclose(holder);
}

TEST_F(ReplayStore, IdsMergedBeyondTheRecordLimitBetweenTwoStoresAreAllStored) {
  // 300 masked pairs within one minute, with a record limit of 100: the store
  // is up, so nothing is given up.
  std::filesystem::copy(std::filesystem::path(FMC_EXAMPLES_DIR) / "config", work_ / "config");
  std::string settings = read("config/fm_settings.ini");
  settings.replace(settings.find("record_limit = 200000"), 21, "record_limit = 100");
  write("config/fm_settings.ini", settings);
  std::string alarms;
  for (int pair = 1; pair <= 300; ++pair) {
    const std::string ne = "\"ne_fdn\":\"NE=" + std::to_string(pair) + "\",\"occur_utc\":1767225600}\n";
    alarms += "{\"csn\":" + std::to_string(2 * pair - 1) + ",\"group\":1,\"alarm\":100," + ne;
    alarms += "{\"csn\":" + std::to_string(2 * pair) + ",\"group\":1,\"alarm\":200," + ne;
  }
  write("alarms.jsonl", alarms);
  ASSERT_EQ(
      run(fmcorr + " replay --rules rules.xml --config config --alarms alarms.jsonl --db sqlite::memory: "
                   "--out /dev/null"),
      0)
      << printed();
  EXPECT_TRUE(printedHas("correlation IDs      300 stored\n")) << printed();
  EXPECT_FALSE(printedHas("given up")) << printed();
}

TEST_F(ReplayStore, IdsTheTableRefusedAreNotCountedAsStored) {
  // Three masked pairs, the roots' IDs stored; the table's own check refuses csn 3's.
  std::string alarms;
  for (int pair = 1; pair <= 3; ++pair) {
    const std::string ne = "\"ne_fdn\":\"NE=" + std::to_string(pair) + "\",\"occur_utc\":1767225600}\n";
    alarms += "{\"csn\":" + std::to_string(2 * pair - 1) + ",\"group\":1,\"alarm\":100," + ne;
    alarms += "{\"csn\":" + std::to_string(2 * pair) + ",\"group\":1,\"alarm\":200," + ne;
  }
  write("alarms.jsonl", alarms);
  ASSERT_EQ(run("sqlite3 store.db 'create table tbl_alm_correlated_id"
                " (Csn integer primary key, CorrId varchar(512) not null check (Csn <> 3))'"),
            0)
      << printed();
  EXPECT_EQ(replay("--alarms alarms.jsonl --db sqlite:store.db --out /dev/null --forest 0"), 1);
  EXPECT_TRUE(
      printedHas("correlation IDs      2 stored; 1 refused by the table (the CSNs are in the trace: "
                 "--trace FILE)\n"))
      << printed();
  EXPECT_TRUE(
      printedHas("fmcorr replay: the correlation-ID table refused 1 ID (the CSNs are in the trace: "
                 "--trace FILE) (database sqlite:store.db)"))
      << printed();
  ASSERT_EQ(run("sqlite3 store.db 'select count(*) from tbl_alm_correlated_id'"), 0);
  EXPECT_EQ(printed(), "2\n");
}

TEST_F(ReplayStore, IdsTheTableRefusedInAMinutesStoreAreCountedOnEitherThreading) {
  // Three masked pairs a minute and more apart: the first two pairs' IDs go
  // in the stores of the minutes that follow them (behind the correlation
  // when threaded), and the table refuses csn 3's.
  std::string alarms;
  for (int pair = 1; pair <= 3; ++pair) {
    const std::string ne = "\"ne_fdn\":\"NE=" + std::to_string(pair) +
                           "\",\"occur_utc\":" + std::to_string(1767225600 + 70 * (pair - 1)) + "}\n";
    alarms += "{\"csn\":" + std::to_string(2 * pair - 1) + ",\"group\":1,\"alarm\":100," + ne;
    alarms += "{\"csn\":" + std::to_string(2 * pair) + ",\"group\":1,\"alarm\":200," + ne;
  }
  write("alarms.jsonl", alarms);
  for (const std::string threads : {"1", "3"}) {
    SCOPED_TRACE("--threads " + threads);
    std::filesystem::remove(work_ / "store.db");
    ASSERT_EQ(run("sqlite3 store.db 'create table tbl_alm_correlated_id"
                  " (Csn integer primary key, CorrId varchar(512) not null check (Csn <> 3))'"),
              0)
        << printed();
    EXPECT_EQ(
        replay("--alarms alarms.jsonl --db sqlite:store.db --out /dev/null --forest 0 --threads " + threads),
        1);
    EXPECT_TRUE(
        printedHas("correlation IDs      2 stored; 1 refused by the table (the CSNs are in the trace: "
                   "--trace FILE)\n"))
        << printed();
    EXPECT_TRUE(
        printedHas("fmcorr replay: the correlation-ID table refused 1 ID (the CSNs are in the trace: "
                   "--trace FILE) (database sqlite:store.db)"))
        << printed();
  }
}

TEST_F(ReplayStore, PostgresqlKilledDuringTheFinalStoreFailsNamingTheIdsNotStored) {
  fmtest::PrivatePgServer server;
  std::string reason;
  if (!server.start("fmc-pg-replay", reason)) {
    if (std::getenv("FMC_REQUIRE_PG")) FAIL() << reason;
    std::fprintf(stderr, "\n*** PostgreSQL test SKIPPED: %s ***\n\n", reason.c_str());
    GTEST_SKIP() << "PostgreSQL test SKIPPED: " << reason;
  }
  // 1300 masked pairs, all handed back within the first minute of clock: the
  // roots' 1300 IDs wait for the final store, which writes them in batches of
  // 1000 (CSNs 1..1999, then 2001..2599).
  std::string rules = kRules;
  rules.replace(rules.find("period=\"60\""), 11, "period=\"30\"");
  write("rules.xml", rules);
  std::string alarms;
  for (int pair = 1; pair <= 1300; ++pair) {
    const std::string ne = "\"ne_fdn\":\"NE=" + std::to_string(pair) +
                           "\",\"occur_utc\":" + std::to_string(1767225600 + pair / 200) + "}\n";
    alarms += "{\"csn\":" + std::to_string(2 * pair - 1) + ",\"group\":1,\"alarm\":100," + ne;
    alarms += "{\"csn\":" + std::to_string(2 * pair) + ",\"group\":1,\"alarm\":200," + ne;
  }
  write("alarms.jsonl", alarms);
  // Made as the replay would make it, so that opening the store finds nothing to change.
  ASSERT_EQ(
      server.query("create table tbl_alm_correlated_id (Csn integer primary key, CorrId text not null)"), "");
  // A transaction of the test's own holds CSN 2101, so that the second batch waits on it.
  FILE* holder = ::popen(("psql -q '" + server.url() + "' >/dev/null 2>&1").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  std::fputs("begin;\ninsert into tbl_alm_correlated_id values (2101, 'held');\n", holder);
  std::fflush(holder);
  ASSERT_TRUE(holderHoldsItsRow(server)) << "the test's transaction never held CSN 2101";

  int status = -1;
  std::thread replaying([&] {
    status = replay("--alarms alarms.jsonl --out /dev/null --forest 0 --db '" + server.url() + "'");
  });
  bool waiting = false;
  for (int wait = 0; wait < 600 && !waiting; ++wait) {
    waiting = server.query("select count(*) from pg_stat_activity where wait_event_type = 'Lock'") == "1";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(waiting) << "the final store never waited on the held row";
  server.run("kill");
  replaying.join();
  ::pclose(holder);

  EXPECT_EQ(status, 1) << printed();
  EXPECT_TRUE(printedHas("correlation IDs      1000 stored; 300 not stored: the database is unreachable"))
      << printed();
  EXPECT_TRUE(printedHas(
      "fmcorr replay: 300 correlation IDs were not stored: the database is unreachable (database " +
      server.url() + ")"))
      << printed();
}

// A server that stops answering (SIGSTOP) keeps its connections open: the
// replay gives up on it after the connect time-out, or after the statement
// time-out and a second more, and says why. The server goes on before the
// test ends, however it ends (PrivatePgServer's destructor).
TEST_F(ReplayStore, PostgresqlThatStopsAnsweringFailsTheReplayAfterItsTimeOuts) {
  fmtest::PrivatePgServer server;
  std::string reason;
  if (!server.start("fmc-pg-stopped", reason)) {
    if (std::getenv("FMC_REQUIRE_PG")) FAIL() << reason;
    std::fprintf(stderr, "\n*** PostgreSQL test SKIPPED: %s ***\n\n", reason.c_str());
    GTEST_SKIP() << "PostgreSQL test SKIPPED: " << reason;
  }
  const std::string db = " --db '" + server.url() + "?connect_timeout=2&statement_timeout=1500'";
  using Clock = std::chrono::steady_clock;

  // Stopped before the replay starts: no connection is made.
  ASSERT_TRUE(server.pause());
  Clock::time_point start = Clock::now();
  EXPECT_EQ(replay("--alarms alarms.jsonl --out /dev/null" + db), 1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(printedHas("fmcorr replay: database " + server.url() +
                         " cannot be opened: the database server did not answer in time"))
      << printed();
  server.resume();

  // Stopped while the current-alarm store waits on a row another transaction
  // holds (a first replay makes the table and the row).
  ASSERT_EQ(replay("--alarms alarms.jsonl --out /dev/null --quiet" + db), 0) << printed();
  FILE* holder = ::popen(("psql -q '" + server.url() + "' >/dev/null 2>&1").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  std::fputs("begin;\nupdate tbl_cur_alm set Acked = 0 where Csn = 3;\n", holder);
  std::fflush(holder);
  ASSERT_TRUE(holderHoldsItsRow(server)) << "the test's transaction never held CSN 3's row";
  int status = -1;
  std::thread replaying([&] { status = replay("--alarms alarms.jsonl --out /dev/null" + db); });
  bool waiting = false;
  for (int wait = 0; wait < 600 && !waiting; ++wait) {
    waiting = server.query("select count(*) from pg_stat_activity where wait_event_type = 'Lock'") == "1";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(waiting) << "the current-alarm store never waited on the held row";
  start = Clock::now();
  EXPECT_TRUE(server.pause());
  replaying.join();
  const auto waited = Clock::now() - start;
  server.resume();
  ::pclose(holder);

  EXPECT_EQ(status, 1) << printed();
  // The statement time-out and a second: the replay stops at the first failure.
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_TRUE(
      printedHas("fmcorr replay: the current-alarm store could not be written: the database server did not "
                 "answer in time (database " +
                 server.url() + ")"))
      << printed();
}

}  // namespace
