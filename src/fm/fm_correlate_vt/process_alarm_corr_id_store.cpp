// Writing the store queue of correlation IDs to the table: batches of 1000
// rows, three attempts each, then one row at a time for what is left, a row
// whose CSN already has one replacing it. What the database could not take
// goes back into the queue, which keeps at most the record limit.
#include <ace/Guard_T.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "corr_id_db_guard.h"
#include "fm/process_alarm_corr_id.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace Korvufm {

namespace {

const std::size_t kInsertBatchRows = 1000;
const int kAttemptsPerBatch = 3;
const std::chrono::milliseconds kPauseAfterFailedAttempt(1000);

}  // namespace

long CProcessAlmCorrId::storeCorrIdIntoDB() {
  Korvufmdb::DbFailureScope failures(m_dbFailure);
  if (CFMServiceFlag::instance()->getServiceStatus() == CFMServiceFlag::SERVICE_STOPPING) {
    FM_TRACE(5, 16, "%s, the system is stopping!", "storeCorrIdIntoDB");
    return ResultCode::kFailed;
  }
  const long result = storeQueued();
  // IDs the full queue gave up since the last store were not stored either.
  bool givenUp = false;
  {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    givenUp = m_lGivenUpNum != m_lGivenUpReported;
    m_lGivenUpReported = m_lGivenUpNum;
  }
  return givenUp && result == ResultCode::kSuccess ? ResultCode::kPartlyFailed : result;
}

long CProcessAlmCorrId::storeQueued() {
  std::map<long, std::string> pending;
  {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    if (m_mapStoreCorrId.empty()) return ResultCode::kSuccess;
    pending.swap(m_mapStoreCorrId);
  }
  std::map<long, std::string> notStored;
  std::size_t refused = 0;
  const long result = writeTaken(pending, notStored, refused);
  if (!notStored.empty()) requeue(notStored);
  return result;
}

long CProcessAlmCorrId::writeTaken(std::map<long, std::string>& pending,
                                   std::map<long, std::string>& notStored, std::size_t& failed) {
  const std::size_t queuedCount = pending.size();
  failed = 0;
  t_corrIdDbUnavailable = false;
  if (batchInsertIntoDB(pending) == ResultCode::kSuccess && pending.empty()) return ResultCode::kSuccess;

  std::optional<CFMLongTrace> failedTrace;  // opened with the first refused row
  for (const auto& entry : pending) {
    // Once the database is found unavailable, the rest waits for the next run.
    if (!notStored.empty()) {
      notStored.insert(entry);
      continue;
    }
    t_corrIdDbUnavailable = false;
    if (oneInsertIntoDB(entry.first, entry.second) == ResultCode::kSuccess) continue;
    bool stored = false;
    if (!t_corrIdDbUnavailable && deleteOneFromDB(entry.first) == ResultCode::kSuccess) {
      stored = oneInsertIntoDB(entry.first, entry.second) == ResultCode::kSuccess;
    }
    if (stored) continue;
    if (t_corrIdDbUnavailable) {
      notStored.insert(entry);
      continue;
    }
    // Refused by the database itself (or its old row could not be removed).
    ++failed;
    char item[1024];
    std::snprintf(item, sizeof item, "Csn:%d;CorrId:%s", static_cast<int>(entry.first), entry.second.c_str());
    if (!failedTrace) failedTrace.emplace("intoDB failed:");
    failedTrace->append(item, "  ");
  }

  if (failed > 0) {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    m_lRefusedNum += static_cast<long>(failed);
  }
  if (!notStored.empty()) {
    const std::size_t storedCount = queuedCount - notStored.size() - failed;
    FM_TRACE(5, 16, "CProcessAlmCorrId::storeCorrIdIntoDB database unavailable, %ld IDs queued again",
             static_cast<long>(notStored.size()));
    return storedCount > 0 ? ResultCode::kPartlyFailed : ResultCode::kFailed;
  }
  if (failed == 0) return ResultCode::kSuccess;
  return failed == queuedCount ? ResultCode::kFailed : ResultCode::kPartlyFailed;
}

bool CProcessAlmCorrId::storeBehind(bool age) {
  if (m_behind) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::storeBehind, the store handed over before is not collected");
    return false;
  }
  StoredBehind outcome;
  if (CFMServiceFlag::instance()->getServiceStatus() == CFMServiceFlag::SERVICE_STOPPING) {
    FM_TRACE(5, 16, "%s, the system is stopping!", "storeCorrIdIntoDB");
    outcome.stored = ResultCode::kFailed;
    outcome.taken = outcome.left = static_cast<long>(queuedCount());
    m_behind = outcome;
    return true;
  }
  {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    m_behindTaken.swap(m_mapStoreCorrId);
  }
  outcome.taken = static_cast<long>(m_behindTaken.size());
  std::optional<std::pair<long, long>> range;
  if (age) {
    // The index is cut now, as the merges after this one expect; a failed
    // check is the aging's outcome, and the table is not aged.
    outcome.agingTried = true;
    outcome.aged = cutIndex(range);
  }
  m_behind = outcome;
  m_behindThread = std::thread([this, range] { storeTaken(range); });
  return true;
}

void CProcessAlmCorrId::storeTaken(std::optional<std::pair<long, long>> range) {
  ::pthread_setname_np(::pthread_self(), "corrid-store");  // for top and perf
  Korvufmdb::DbFailureScope failures(m_dbFailure);
  StoredBehind& outcome = *m_behind;
  if (!m_behindTaken.empty()) {
    const std::uint64_t before = m_dbFailure.count();
    std::size_t refused = 0;
    outcome.stored = writeTaken(m_behindTaken, m_behindNotStored, refused);
    outcome.refused = static_cast<long>(refused);
    outcome.storeFailure = m_dbFailure.lastSince(before);
  }
  // As a store that the database took none of ends the replay before its
  // aging: the table is not aged then.
  if (outcome.stored == ResultCode::kFailed && !m_behindNotStored.empty()) {
    outcome.agingTried = false;
    return;
  }
  if (range) {
    const std::uint64_t before = m_dbFailure.count();
    outcome.aged = ageTable(*range);
    outcome.agingFailure = m_dbFailure.lastSince(before);
  }
}

std::optional<CProcessAlmCorrId::StoredBehind> CProcessAlmCorrId::collectStoredBehind() {
  if (m_behindThread.joinable()) m_behindThread.join();
  if (!m_behind) return std::nullopt;
  StoredBehind outcome = *m_behind;
  m_behind.reset();
  m_behindTaken.clear();
  if (!m_behindNotStored.empty()) {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    // Bounded alone, as a store waited for bounds what it queues again
    // before any later merge; an ID merged since keeps its newer value.
    std::map<long, std::string> merged;
    merged.swap(m_mapStoreCorrId);
    m_mapStoreCorrId.swap(m_behindNotStored);
    const long givenUpBefore = m_lGivenUpNum;
    boundStoreQueue("storeCorrIdIntoDB");
    outcome.givenUp = m_lGivenUpNum - givenUpBefore;
    outcome.left = static_cast<long>(m_mapStoreCorrId.size());
    for (auto& entry : merged) m_mapStoreCorrId[entry.first] = std::move(entry.second);
    m_behindNotStored.clear();
  }
  // IDs the full queue gave up since the last store were not stored either.
  {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    const bool givenUp = m_lGivenUpNum != m_lGivenUpReported;
    m_lGivenUpReported = m_lGivenUpNum;
    if (givenUp && outcome.stored == ResultCode::kSuccess) outcome.stored = ResultCode::kPartlyFailed;
  }
  return outcome;
}

void CProcessAlmCorrId::requeue(const std::map<long, std::string>& entries) {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
  for (const auto& entry : entries) m_mapStoreCorrId.insert(entry);  // a newer value stays
  // A long outage must not hold every merged ID in memory.
  boundStoreQueue("storeCorrIdIntoDB");
}

long CProcessAlmCorrId::batchInsertIntoDB(std::map<long, std::string>& batch) {
  long result = ResultCode::kSuccess;
  auto first = batch.begin();
  while (first != batch.end()) {
    auto end = first;
    long rows = 0;
    while (end != batch.end() && static_cast<std::size_t>(rows) < kInsertBatchRows) {
      ++end;
      ++rows;
    }
    bool done = false;
    for (int attempt = 1; attempt <= kAttemptsPerBatch && !done; ++attempt) {
      CorrIdConnectionGuard connection;
      if (connection.open() != ResultCode::kSuccess) return ResultCode::kFailed;
      try {
        SACommand command(connection.connection(), "");
        command.SetExecBatch(true);
        command.SetTable(m_strTableName);
        command.SetBatchMaxRowCount(rows);
        for (auto row = first; row != end; ++row) {
          command.ParamByIndex(0).setAsLong(row->first);
          command.ParamByIndex(1).setAsString(row->second);
          command.EndRow();
        }
        {
          Korvufmdb::XRFMTableOperationGuard tableGuard(m_strTableName);
          command.Execute(rows);
        }
        command.SetExecBatch(false);
        first = batch.erase(first, end);
        result = ResultCode::kSuccess;
        done = true;
      } catch (const SAException& error) {
        Korvufmdb::CFMDBTools::showDBErrMsg(error, "CProcessAlmCorrId::storeCorrIdIntoDB");
        if (error.isUnavailable()) t_corrIdDbUnavailable = true;
        if (attempt < kAttemptsPerBatch) std::this_thread::sleep_for(kPauseAfterFailedAttempt);
      }
    }
    if (!done) {
      FM_TRACE(5, 16, "CProcessAlmCorrId::storeCorrIdIntoDB failed.");
      result = ResultCode::kFailed;
      first = end;
    }
  }
  return result;
}

long CProcessAlmCorrId::oneInsertIntoDB(long csn, const std::string& corrId) {
  CorrIdConnectionGuard connection;
  const long opened = connection.open();
  if (opened != ResultCode::kSuccess) return opened;
  try {
    char statement[256];
    std::snprintf(statement, sizeof statement, "insert into %s values(:v1,:v2)", m_strTableName.c_str());
    SACommand command(connection.connection());
    command.setCommandText(statement);
    command.ParamByIndex(0).setAsLong(csn);
    command.ParamByIndex(1).setAsString(corrId);
    Korvufmdb::XRFMTableOperationGuard tableGuard(m_strTableName);
    command.Execute();
    return ResultCode::kSuccess;
  } catch (const SAException& error) {
    Korvufmdb::CFMDBTools::showDBErrMsg(error, "CProcessAlmCorrId::oneInsertIntoDB");
    t_corrIdDbUnavailable = error.isUnavailable();
    return ResultCode::kFailed;
  }
}

long CProcessAlmCorrId::deleteOneFromDB(long csn) {
  CorrIdConnectionGuard connection;
  const long opened = connection.open();
  if (opened != ResultCode::kSuccess) return opened;
  try {
    char statement[256];
    std::snprintf(statement, sizeof statement, "delete from %s where Csn = %d", m_strTableName.c_str(),
                  static_cast<int>(csn));
    SACommand command(connection.connection());
    command.setCommandText(statement);
    Korvufmdb::XRFMTableOperationGuard tableGuard(m_strTableName);
    command.Execute();
    return ResultCode::kSuccess;
  } catch (const SAException& error) {
    Korvufmdb::CFMDBTools::showDBErrMsg(error, "CProcessAlmCorrId::deleteOneFromDB");
    t_corrIdDbUnavailable = error.isUnavailable();
    return ResultCode::kFailed;
  }
}

}  // namespace Korvufm
