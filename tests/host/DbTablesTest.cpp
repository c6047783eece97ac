// The host's tables on each backend: created once however many servers open
// a fresh store at the same moment.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "TestDatabase.h"
#include "host/DBMaintain.h"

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

}  // namespace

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
