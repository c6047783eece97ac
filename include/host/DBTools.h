// Ready-made statements of the host's database layer: one statement on a
// pooled connection (or on this thread's session connection), the CSN tables,
// truncation, row counts, error reports.
#pragma once

#include <string>

#include "host/ResultCode.h"
#include "host/SqlAccess.h"

namespace Korvufmdb {

class CFMDBTools {
 public:
  static constexpr long kOk = Korvufm::ResultCode::kSuccess;     // older name, kept for existing callers
  static constexpr long kFailed = Korvufm::ResultCode::kFailed;  // older name, kept for existing callers

  // Traces a database error at level 5 under the caller's context name, and
  // records it in this thread's DbFailureScope, if any.
  static void showDBErrMsg(const SAException& error, const std::string& context);
  // Runs one statement on a pooled connection (opening the pool when needed).
  // `attempts`: how often a statement that failed because the database was
  // unavailable is tried in all (at least once). `quiet`: failures are traced
  // at level 3 instead of 5. kSuccess, or kFailed. Inside a CFMDBSessionScope it
  // runs once, on the session's connection.
  static long ExecuteSQL(const std::string& sql, int attempts, bool quiet);
  // The same, holding the table's operation guard.
  static long ExecuteSqlWithOneTable(const std::string& table, const std::string& sql, int attempts);
  // A table of CSNs (one integer key column Csn). `keepExisting`: an existing
  // table stays as it is; otherwise it is dropped and made anew.
  static long createCorrIDCsnTable(const std::string& table, bool keepExisting);
  // A table of CSNs (one integer key column Csn) private to this thread's
  // session connection (CFMDBSessionScope): a temporary table, which no other
  // connection, and so no other server sharing the store, sees; it goes with
  // the connection, and shadows a shared table of the same name. An existing
  // one stays as it is. kFailed outside a session scope.
  static long createSessionCsnTable(const std::string& table);
  // Removes every row of the table.
  static long truncateTable(const std::string& table);
  // Table names are ours, but never pasted into a statement unchecked.
  static bool isTableName(const std::string& table);
};

// For its scope, the statements this thread runs through CFMDBTools and
// CFMDBUtil go to one connection the caller has leased (and holds for the
// scope) instead of a pooled one each: a temporary table lives in its
// connection, so every step that uses one must run there. Scopes nest.
class CFMDBSessionScope {
 public:
  explicit CFMDBSessionScope(SAConnection* connection);
  ~CFMDBSessionScope();
  // This thread's session connection, or null outside a scope.
  static SAConnection* current();

  CFMDBSessionScope(const CFMDBSessionScope&) = delete;
  CFMDBSessionScope& operator=(const CFMDBSessionScope&) = delete;

 private:
  SAConnection* m_previous;
};

class CFMDBUtil {
 public:
  // The table's row count. kSuccess, or kFailed.
  static long getCurrentCount(const std::string& table, long& count);
};

}  // namespace Korvufmdb
