// The last failure of one service of the host's database layer (opening the
// database, the current-alarm store, the correlation-ID store): its class,
// the database's native code, its text and the operation that failed, kept
// so that a caller can say why without reading the traces, which stay as
// they are.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/SqlAccess.h"

namespace Korvufmdb {

// The operations of opening the database, as its failures name them.
inline constexpr const char* kOpenReadingUrl = "CDBMaintain::Init database URL";
inline constexpr const char* kOpenConnecting = "CDBMaintain::Init cannot open";
inline constexpr const char* kOpenCreatingTables = "CDBMaintain::Init cannot create the tables of";

// One failure as a caller must know it.
struct DbFailure {
  SAErrorClass errorClass = SAErrorClass::Unavailable;
  std::string nativeCode;  // SQLSTATE on PostgreSQL, the result code on SQLite; empty for the layer's own
  std::string text;        // the database's message, never with a password
  std::string operation;   // what failed, as the traces name it ("CurAlmMgr::addRecords")

  static DbFailure of(const SAException& error, std::string operation);
};

// Thread-safe: a service records from whichever thread met the failure, or
// took it over from a thread of its own (the current-alarm store from its
// writer thread), and any thread may read.
class DbLastFailure {
 public:
  // Keeps `failure` in place of the one before.
  void record(DbFailure failure);
  // How many failures were recorded so far. Noted before an operation, it
  // tells the failures of that operation from earlier ones (lastSince).
  std::uint64_t count() const;
  // The last failure recorded, if any.
  std::optional<DbFailure> last() const;
  // The last failure, if one was recorded after count() returned `counted`.
  std::optional<DbFailure> lastSince(std::uint64_t counted) const;
  // Forgets every failure (the count goes on).
  void clear();

 private:
  mutable std::mutex mutex_;  // guards the members below
  std::uint64_t count_ = 0;
  std::optional<DbFailure> last_;
};

// For its scope, every failure that the layer reports on this thread
// (CFMDBTools::showDBErrMsg, a failed CDBMaintain::Init) is recorded in
// `record` too: a service opens one around the calls it makes through the
// shared helpers, so that their failures count as its own. Scopes nest; the
// innermost one records.
class DbFailureScope {
 public:
  explicit DbFailureScope(DbLastFailure& record);
  ~DbFailureScope();
  // This thread's innermost record, or null outside a scope.
  static DbLastFailure* current();

  DbFailureScope(const DbFailureScope&) = delete;
  DbFailureScope& operator=(const DbFailureScope&) = delete;

 private:
  DbLastFailure* m_previous;
};

}  // namespace Korvufmdb
