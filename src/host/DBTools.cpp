// One-statement helpers on pooled connections.
#include "host/DBTools.h"

#include <cctype>

#include "host/DBMaintain.h"
#include "host/DbGuards.h"
#include "host/DbLastFailure.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

namespace Korvufmdb {

namespace {

// Runs single SQL statements and small table operations, either on the connection a
// CFMDBSessionScope has set for this thread or on one leased from the pool. Most of the work ends
// in ExecuteSQL, which chooses between the two and retries on the pool only. Operations that lock
// a table take the thread limit first and the table guard second, an order that new helpers must
// keep. Failures come back as result codes, after being traced.
thread_local SAConnection* t_session = nullptr;  // this thread's CFMDBSessionScope

// A quiet failure is traced at the lower level with its SQL and does not reach the thread's
// failure record; a loud one goes through showDBErrMsg, which does both.
void reportFailure(const SAException& error, const std::string& sql, bool quiet) {
  if (quiet) {
    FM_TRACE(3, 16, "CFMDBTools::ExecuteSQL %s: %s", sql.c_str(), error.ErrText().c_str());
  } else {
    CFMDBTools::showDBErrMsg(error, "CFMDBTools::ExecuteSQL");
  }
}

// Runs one statement on `connection`; false with the failure reported, and
// `unavailable` telling whether another attempt could help.
bool runStatement(SAConnection* connection, const std::string& sql, bool quiet, bool& unavailable) {
  try {
    SACommand command(connection, sql);
    command.Execute();
    return true;
  } catch (const SAException& error) {
    reportFailure(error, sql, quiet);
    unavailable = error.isUnavailable();
    return false;
  }
}

}  // namespace

// Scopes nest: each remembers the connection before it and puts it back, so they must end in
// reverse order and on the thread that made them. A null connection sends statements back to the
// pool for the scope's duration.
CFMDBSessionScope::CFMDBSessionScope(SAConnection* connection) : m_previous(t_session) {
  t_session = connection;
}

CFMDBSessionScope::~CFMDBSessionScope() { t_session = m_previous; }

SAConnection* CFMDBSessionScope::current() { return t_session; }

void CFMDBTools::showDBErrMsg(const SAException& error, const std::string& context) {
  FM_TRACE(5, 16, "%s SAException(%s): %s", context.c_str(), error.ErrNativeCode().c_str(),
           error.ErrText().c_str());
  if (DbLastFailure* record = DbFailureScope::current()) record->record(DbFailure::of(error, context));
}

// Callers join the name into SQL text, where no placeholder can stand for it. So a1_b passes,
// while 1ab, a-b and s.t are refused; a schema prefix is not possible.
bool CFMDBTools::isTableName(const std::string& table) {
  if (table.empty() || table.size() > 63 || std::isdigit(static_cast<unsigned char>(table[0]))) return false;
  for (unsigned char c : table) {
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

// With `attempts` 3, an unavailable database is tried up to three times, but a refused statement
// fails after the first. Zero or less still gives one try.
long CFMDBTools::ExecuteSQL(const std::string& sql, int attempts, bool quiet) {
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  bool unavailable = false;
  // A session's connection is tried once: what it held is gone if it broke.
  if (t_session)
    return runStatement(t_session, sql, quiet, unavailable) ? ResultCode::kSuccess : ResultCode::kFailed;
  KorvuDBConnPool* pool = openDBPool();
  if (!pool) {
    FM_TRACE(quiet ? 3 : 5, 16, "CFMDBTools::ExecuteSQL no database connection, sql:%s", sql.c_str());
    return ResultCode::kFailed;
  }
  for (int attempt = 1;; ++attempt) {
    try {
      // Leased anew on each pass, so a retry does not hold on to the connection that just failed.
      FMAutoTransaction transaction(pool, CDBMaintain::instance()->getConnPoolTimeOut());
      if (runStatement(transaction.getConn(), sql, quiet, unavailable)) return ResultCode::kSuccess;
    } catch (const SAException& error) {  // no connection could be had
      reportFailure(error, sql, quiet);
      unavailable = error.isUnavailable();
    }
    if (!unavailable || attempt >= attempts) return ResultCode::kFailed;
  }
}

long CFMDBTools::ExecuteSqlWithOneTable(const std::string& table, const std::string& sql, int attempts) {
  // The thread limit before the table: a holder of the table always finds a connection.
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  // `table` only picks the lock and is not compared with `sql`, so the caller must name the table
  // the statement works on.
  XRFMTableOperationGuard guard(table);
  return ExecuteSQL(sql, attempts, false);
}

long CFMDBTools::createCorrIDCsnTable(const std::string& table, bool keepExisting) {
  if (!isTableName(table)) {
    FM_TRACE(5, 16, "CFMDBTools::createCorrIDCsnTable not a table name: %s", table.c_str());
    return ResultCode::kFailed;
  }
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  XRFMTableOperationGuard guard(table);
  // A failed drop must end here: the create below would find the old table, keep its rows and
  // still report success.
  if (!keepExisting && ExecuteSQL("drop table if exists " + table, 1, false) != ResultCode::kSuccess)
    return ResultCode::kFailed;
  return ExecuteSQL("create table if not exists " + table + " (Csn integer primary key)", 1, false);
}

long CFMDBTools::createSessionCsnTable(const std::string& table) {
  if (!isTableName(table)) {
    FM_TRACE(5, 16, "CFMDBTools::createSessionCsnTable not a table name: %s", table.c_str());
    return ResultCode::kFailed;
  }
  // A temporary table belongs to one connection. Made on a pooled one, it could be out of reach of
  // the next statement, which may lease another.
  if (!t_session) {
    FM_TRACE(5, 16, "CFMDBTools::createSessionCsnTable %s: no session connection", table.c_str());
    return ResultCode::kFailed;
  }
  return ExecuteSQL("create temporary table if not exists " + table + " (Csn integer primary key)", 1, false);
}

long CFMDBTools::truncateTable(const std::string& table) {
  if (!isTableName(table)) {
    FM_TRACE(5, 16, "CFMDBTools::truncateTable not a table name: %s", table.c_str());
    return ResultCode::kFailed;
  }
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  DbBackend backend = DbBackend::Sqlite;
  // The dialect must be that of the connection ExecuteSQL will use, hence the same preference for
  // the session.
  if (t_session) {
    backend = t_session->backend();
  } else {
    KorvuDBConnPool* pool = openDBPool();
    if (!pool) return ResultCode::kFailed;
    backend = pool->url().backend;
  }
  XRFMTableOperationGuard guard(table);
  // SQLite has no TRUNCATE; an unqualified DELETE is its fast path for the same.
  const bool sqlite = backend == DbBackend::Sqlite;
  return ExecuteSQL((sqlite ? "delete from " : "truncate table ") + table, 1, false);
}

// `count` is written only on success. Within a session the query runs on its connection, so it
// sees that session's temporary tables and uncommitted rows.
long CFMDBUtil::getCurrentCount(const std::string& table, long& count) {
  if (!CFMDBTools::isTableName(table)) {
    FM_TRACE(5, 16, "CFMDBUtil::getCurrentCount not a table name: %s", table.c_str());
    return ResultCode::kFailed;
  }
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  const std::string sql = "select count(*) from " + table;
  try {
    if (t_session) {
      count = static_cast<long>(t_session->queryNumber(sql));
      return ResultCode::kSuccess;
    }
    KorvuDBConnPool* pool = openDBPool();
    if (!pool) return ResultCode::kFailed;
    FMAutoTransaction transaction(pool, CDBMaintain::instance()->getConnPoolTimeOut());
    count = static_cast<long>(transaction.getConn()->queryNumber(sql));
    return ResultCode::kSuccess;
  } catch (const SAException& error) {
    CFMDBTools::showDBErrMsg(error, "CFMDBUtil::getCurrentCount");
    return ResultCode::kFailed;
  }
}

}  // namespace Korvufmdb
