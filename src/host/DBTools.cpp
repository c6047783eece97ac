// One-statement helpers on pooled connections.
#include "host/DBTools.h"

#include <cctype>

#include "host/DBMaintain.h"
#include "host/DbGuards.h"
#include "host/Trace.h"

namespace Korvufmdb {

void CFMDBTools::showDBErrMsg(const SAException& error, const std::string& context) {
  FM_TRACE(5, 16, "%s SAException(%s): %s", context.c_str(), error.ErrNativeCode().c_str(), error.ErrText().c_str());
}

bool CFMDBTools::isTableName(const std::string& table) {
  if (table.empty() || table.size() > 63 || std::isdigit(static_cast<unsigned char>(table[0]))) return false;
  for (unsigned char c : table) {
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

long CFMDBTools::ExecuteSQL(const std::string& sql, int attempts, bool quiet) {
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  KorvuDBConnPool* pool = openDBPool();
  if (!pool) {
    FM_TRACE(quiet ? 3 : 5, 16, "CFMDBTools::ExecuteSQL no database connection, sql:%s", sql.c_str());
    return kFailed;
  }
  for (int attempt = 1;; ++attempt) {
    try {
      FMAutoTransaction transaction(pool, CDBMaintain::instance()->getConnPoolTimeOut());
      SACommand command(transaction.getConn(), sql);
      command.Execute();
      return kOk;
    } catch (const SAException& error) {
      if (quiet) {
        FM_TRACE(3, 16, "CFMDBTools::ExecuteSQL %s: %s", sql.c_str(), error.ErrText().c_str());
      } else {
        showDBErrMsg(error, "CFMDBTools::ExecuteSQL");
      }
      if (!error.isUnavailable() || attempt >= attempts) return kFailed;
    }
  }
}

long CFMDBTools::ExecuteSqlWithOneTable(const std::string& table, const std::string& sql, int attempts) {
  // The thread limit before the table: a holder of the table always finds a connection.
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  XRFMTableOperationGuard guard(table);
  return ExecuteSQL(sql, attempts, false);
}

long CFMDBTools::createCorrIDCsnTable(const std::string& table, bool keepExisting) {
  if (!isTableName(table)) {
    FM_TRACE(5, 16, "CFMDBTools::createCorrIDCsnTable not a table name: %s", table.c_str());
    return kFailed;
  }
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  XRFMTableOperationGuard guard(table);
  if (!keepExisting && ExecuteSQL("drop table if exists " + table, 1, false) != kOk) return kFailed;
  return ExecuteSQL("create table if not exists " + table + " (Csn integer primary key)", 1, false);
}

long CFMDBTools::truncateTable(const std::string& table) {
  if (!isTableName(table)) {
    FM_TRACE(5, 16, "CFMDBTools::truncateTable not a table name: %s", table.c_str());
    return kFailed;
  }
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  KorvuDBConnPool* pool = openDBPool();
  if (!pool) return kFailed;
  XRFMTableOperationGuard guard(table);
  // SQLite has no TRUNCATE; an unqualified DELETE is its fast path for the same.
  const bool sqlite = pool->url().backend == DbBackend::Sqlite;
  return ExecuteSQL((sqlite ? "delete from " : "truncate table ") + table, 1, false);
}

long CFMDBUtil::getCurrentCount(const std::string& table, long& count) {
  if (!CFMDBTools::isTableName(table)) {
    FM_TRACE(5, 16, "CFMDBUtil::getCurrentCount not a table name: %s", table.c_str());
    return CFMDBTools::kFailed;
  }
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  KorvuDBConnPool* pool = openDBPool();
  if (!pool) return CFMDBTools::kFailed;
  try {
    FMAutoTransaction transaction(pool, CDBMaintain::instance()->getConnPoolTimeOut());
    count = static_cast<long>(transaction.getConn()->queryNumber("select count(*) from " + table));
    return CFMDBTools::kOk;
  } catch (const SAException& error) {
    CFMDBTools::showDBErrMsg(error, "CFMDBUtil::getCurrentCount");
    return CFMDBTools::kFailed;
  }
}

}  // namespace Korvufmdb
