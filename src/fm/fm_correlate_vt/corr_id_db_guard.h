// The connection guard every database access of the correlation-ID store
// opens its connection with, and the note of why the last access failed.
#pragma once

#include <optional>

#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/DbGuards.h"
#include "host/DbLastFailure.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace Korvufm {

// Set by a failed access of this thread when the database was unavailable
// (unreachable, lost, read-only, busy) rather than refusing the values; the
// store queues such entries again instead of giving them up.
inline thread_local bool t_corrIdDbUnavailable = false;

// Holds the database thread limit and a pooled connection for one access.
class CorrIdConnectionGuard {
 public:
  CorrIdConnectionGuard() : m_limit(__FILE__, __LINE__) {}

  // ResultCode::kSuccess with connection() usable, or ResultCode::kFailed (traced). Inside a session
  // scope (the unload deletion's temporary table) the session's connection.
  long open() {
    if (SAConnection* session = Korvufmdb::CFMDBSessionScope::current()) {
      m_connection = session;
      return checkConnected();
    }
    Korvufmdb::CDBMaintain* maintain = Korvufmdb::CDBMaintain::instance();
    if (!maintain->GetDBPool() && maintain->Init(5) != ResultCode::kSuccess) {
      FM_TRACE(5, 16, "FMDB_CONNECTION_GUARD Get database connection fail!");
      t_corrIdDbUnavailable = true;
      return ResultCode::kFailed;
    }
    m_transaction.emplace(maintain->GetDBPool(), maintain->getConnPoolTimeOut());
    try {
      m_connection = m_transaction->getConn();
    } catch (const SAException& error) {
      FM_TRACE(5, 16, "Get database connection throw SAException!");
      Korvufmdb::CFMDBTools::showDBErrMsg(error, "FMDB_CONNECTION_GUARD");
      t_corrIdDbUnavailable = true;
      return ResultCode::kFailed;
    }
    return checkConnected();
  }

  SAConnection* connection() const { return m_connection; }

 private:
  long checkConnected() {
    if (!m_connection || !m_connection->isConnected()) {
      FM_TRACE(5, 16, "Get database connection fail!");
      if (Korvufmdb::DbLastFailure* record = Korvufmdb::DbFailureScope::current()) {
        record->record(
            {SAErrorClass::Unavailable, "", "the connection lent is not connected", "FMDB_CONNECTION_GUARD"});
      }
      t_corrIdDbUnavailable = true;
      return ResultCode::kFailed;
    }
    return ResultCode::kSuccess;
  }

  Korvufmdb::CFMThreadLimitSingle m_limit;
  std::optional<Korvufmdb::FMAutoTransaction> m_transaction;
  SAConnection* m_connection = nullptr;
};

}  // namespace Korvufm
