// Ready-made statements of the host's database layer: one statement on a
// pooled connection, the CSN tables, truncation, row counts, error reports.
#pragma once

#include <string>

#include "host/SqlAccess.h"

namespace Korvufmdb {

class CFMDBTools {
 public:
  static constexpr long kOk = 33000;
  static constexpr long kFailed = 33002;

  // Traces a database error at level 5 under the caller's context name.
  static void showDBErrMsg(const SAException& error, const std::string& context);
  // Runs one statement on a pooled connection (opening the pool when needed).
  // `attempts`: how often a statement that failed because the database was
  // unavailable is tried in all (at least once). `quiet`: failures are traced
  // at level 3 instead of 5. 33000, or 33002.
  static long ExecuteSQL(const std::string& sql, int attempts, bool quiet);
  // The same, holding the table's operation guard.
  static long ExecuteSqlWithOneTable(const std::string& table, const std::string& sql, int attempts);
  // A table of CSNs (one integer key column Csn). `keepExisting`: an existing
  // table stays as it is; otherwise it is dropped and made anew.
  static long createCorrIDCsnTable(const std::string& table, bool keepExisting);
  // Removes every row of the table.
  static long truncateTable(const std::string& table);
  // Table names are ours, but never pasted into a statement unchecked.
  static bool isTableName(const std::string& table);
};

class CFMDBUtil {
 public:
  // The table's row count. 33000, or 33002.
  static long getCurrentCount(const std::string& table, long& count);
};

}  // namespace Korvufmdb
