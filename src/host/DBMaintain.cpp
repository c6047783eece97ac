// Opening the host's database and creating the tables it owns.
#include "host/DBMaintain.h"

#include <cstdlib>
#include <utility>

#include "host/DbGuards.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

namespace Korvufmdb {

const std::vector<std::string>& hostTableStatements() {
  // Types both SQLite and PostgreSQL accept. CSNs are 32-bit, times seconds
  // since 1970; texts are unbounded on both, so both take the same values.
  static const std::vector<std::string> statements = {
      "create table if not exists tbl_alm_correlated_id (Csn integer primary key, CorrId text not null)",
      // Shared by servers of earlier releases for unload deletion; this one
      // deletes through a temporary table of that name private to its connection.
      "create table if not exists tbl_alm_correlated_id_tmp (Csn integer primary key)",
      curAlarmTableStatement("tbl_cur_alm"),
  };
  return statements;
}

std::string curAlarmTableStatement(const std::string& table) {
  return "create table if not exists " + table +
         " (Csn integer primary key, GroupId integer, AlarmId integer, Kind integer, Level integer,"
         " Cleared integer, NeType integer, NeFdn text, Fdn text, Location text, OccurUtc bigint,"
         " ClearUtc bigint, RootId text, CorrId text, Acked integer not null default 0)";
}

namespace {

// Earlier releases made the text columns of these tables varchar(512) and
// varchar(1024) on PostgreSQL (SQLite never kept the bound): they are made
// text, a change of the catalogue only, as varchar and text are stored alike.
void widenBoundedTexts(SAConnection& connection) {
  const auto columns = connection.queryTexts(
      "select table_name, column_name, character_maximum_length from information_schema.columns"
      " where table_schema = current_schema() and table_name in ('tbl_alm_correlated_id', 'tbl_cur_alm')"
      " and data_type = 'character varying' order by table_name, ordinal_position");
  for (const auto& column : columns) {
    connection.run("alter table " + column.at(0) + " alter column " + column.at(1) + " type text");
    FM_TRACE(3, 16, "CDBMaintain::Init %s.%s was varchar(%s), now text", column.at(0).c_str(),
             column.at(1).c_str(), column.at(2).c_str());
  }
}

// The key of the PostgreSQL advisory lock that servers sharing a store hold
// while they create its tables ("fmhost" in ASCII).
const char* const kTablesLockKey = "110945719039092";

}  // namespace

void createHostTables(SAConnection& connection) {
  if (connection.backend() == DbBackend::Sqlite) {
    // SQLite's write lock already makes one creation wait for the other.
    for (const std::string& statement : hostTableStatements()) connection.run(statement);
    return;
  }
  // "create table if not exists" is not atomic on PostgreSQL: two sessions can
  // both find a table missing and both make it, and one then fails on the
  // catalogue's unique index. One transaction under a lock of the store's own
  // makes each server wait for the one before it; the lock goes at commit.
  connection.Begin();
  try {
    connection.run(std::string("select pg_advisory_xact_lock(") + kTablesLockKey + ")");
    for (const std::string& statement : hostTableStatements()) connection.run(statement);
    widenBoundedTexts(connection);
    connection.Commit();
  } catch (...) {
    try {
      connection.Rollback();
    } catch (const SAException&) {
      // The connection is gone; the server dropped the transaction with it.
    }
    throw;
  }
}

KorvuDBConnPool* openDBPool() {
  CDBMaintain* maintain = CDBMaintain::instance();
  if (!maintain->GetDBPool() && maintain->Init(5) != ResultCode::kSuccess) return nullptr;
  return maintain->GetDBPool();
}

CDBMaintain* CDBMaintain::instance() {
  static CDBMaintain maintain;
  return &maintain;
}

long CDBMaintain::Init(long connections) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (GetDBPool()) return ResultCode::kSuccess;

  DbUrl url;
  std::string problem;
  if (!DbUrl::parse(Korvufm::CKorvuSettingOP::instance()->getDbUrl(), url, problem)) {
    m_lastError = "database URL: " + problem;
    FM_TRACE(5, 16, "CDBMaintain::Init %s", m_lastError.c_str());
    DbFailure failure;
    failure.errorClass = SAErrorClass::Statement;  // what was given is wrong; the database was not asked
    failure.text = m_lastError;
    failure.operation = kOpenReadingUrl;
    recordOpenFailure(std::move(failure));
    return ResultCode::kFailed;
  }
  const char* password = std::getenv("FMC_DB_PASSWORD");
  auto pool = std::make_unique<KorvuDBConnPool>(url, password ? password : "", static_cast<int>(connections));
  // What failed goes into the trace with the error's native code, so that a
  // reader can tell a server out of reach from a statement it refused.
  const char* stage = kOpenConnecting;
  try {
    SAConnection* connection = pool->acquire(getConnPoolTimeOut());
    stage = kOpenCreatingTables;
    try {
      if (!url.readOnly) createHostTables(*connection);
    } catch (...) {
      pool->release(connection);
      throw;
    }
    pool->release(connection);
  } catch (const SAException& error) {
    m_lastError = error.ErrText();
    FM_TRACE(5, 16, "%s %s SAException(%s): %s", stage, url.display().c_str(), error.ErrNativeCode().c_str(),
             m_lastError.c_str());
    recordOpenFailure(DbFailure::of(error, stage));
    return ResultCode::kFailed;
  }
  m_lastError.clear();
  CFMThreadLimitSingle::setLimit(pool->size());
  m_pools.push_back(std::move(pool));
  m_pool.store(m_pools.back().get(), std::memory_order_release);
  FM_TRACE(3, 16, "CDBMaintain::Init %s, %d connections", url.display().c_str(), m_pools.back()->size());
  return ResultCode::kSuccess;
}

void CDBMaintain::close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  KorvuDBConnPool* pool = m_pool.exchange(nullptr, std::memory_order_acq_rel);
  // Disconnect now (a file is released, a server sees the sessions end); the
  // object itself stays until the process ends.
  if (pool) pool->disconnectIdle();
}

void CDBMaintain::recordOpenFailure(DbFailure failure) {
  if (DbLastFailure* scope = DbFailureScope::current()) scope->record(failure);
  m_openFailure.record(std::move(failure));
}

std::string CDBMaintain::lastError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastError;
}

}  // namespace Korvufmdb
