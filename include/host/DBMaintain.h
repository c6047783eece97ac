// The host's database: the connection pool to the store the settings name,
// and the tables the host owns, created when missing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/DbConnPool.h"
#include "host/DbLastFailure.h"
#include "host/ResultCode.h"

namespace Korvufmdb {

class CDBMaintain {
 public:
  static constexpr long kOk = Korvufm::ResultCode::kSuccess;     // older name, kept for existing callers
  static constexpr long kFailed = Korvufm::ResultCode::kFailed;  // older name, kept for existing callers
  static constexpr long kDefaultPoolTimeOutMs = 5000;

  static CDBMaintain* instance();

  // The pool, or null before a successful Init.
  KorvuDBConnPool* GetDBPool() const { return m_pool.load(std::memory_order_acquire); }
  // Opens a pool of `connections` connections to the database of the settings'
  // URL ($FMC_DB_PASSWORD gives the password), checks that it answers and
  // creates the host's tables when missing. kSuccess, or kFailed (traced, the
  // pool stays null). A second call with a pool in place does nothing.
  long Init(long connections);
  long getConnPoolTimeOut() const { return m_timeOutMs.load(); }

  // Steering for tests and the host program.
  void setConnPoolTimeOut(long ms) { m_timeOutMs.store(ms); }
  // Closes the pool; the next Init opens a new one (from the settings as they
  // are then). Callers must have finished their database work; the old pool is
  // kept until the process ends, so a late user never meets freed memory.
  void close();
  // Why the last Init failed; empty after a success.
  std::string lastError() const;
  // The failures of Init, each also recorded in the calling thread's
  // DbFailureScope; a success leaves the last one in place.
  const DbLastFailure& openFailure() const { return m_openFailure; }

  CDBMaintain(const CDBMaintain&) = delete;
  CDBMaintain& operator=(const CDBMaintain&) = delete;

 private:
  CDBMaintain() = default;
  void recordOpenFailure(DbFailure failure);

  std::atomic<KorvuDBConnPool*> m_pool{nullptr};
  std::atomic<long> m_timeOutMs{kDefaultPoolTimeOutMs};
  mutable std::mutex m_mutex;                             // guards Init, close and the members below
  std::vector<std::unique_ptr<KorvuDBConnPool>> m_pools;  // the current one last
  std::string m_lastError;
  DbLastFailure m_openFailure;  // thread-safe of its own
};

// The pool of the host's database, opened with Init(5) on first need; null
// (traced by Init) when the database cannot be opened.
KorvuDBConnPool* openDBPool();

// The statements that create the host's tables when missing, in order.
const std::vector<std::string>& hostTableStatements();
// Creates the host's tables that are missing on `connection`; SAException on failure.
void createHostTables(SAConnection& connection);
// The statement creating a current-alarm table of that name when missing.
std::string curAlarmTableStatement(const std::string& table);

}  // namespace Korvufmdb
