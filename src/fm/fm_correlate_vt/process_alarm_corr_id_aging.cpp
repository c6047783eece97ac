// Aging the CSN index and the table of correlation IDs against the alarm
// history and the record limit, and deleting the entries of unloaded alarms:
// one range statement for an unbroken run of CSNs, otherwise through a
// temporary table of CSNs private to the connection that deletes.
#include <ace/Guard_T.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "corr_id_db_guard.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "host/AlarmLogMgr.h"
#include "host/AlarmServices.h"
#include "host/CalculateTime.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace Korvufm {

namespace {

// Upper bound on the CSNs handed to one DeleteCsnIntoDB call, and so on the rows bound in one fill
// of the temporary table.
const std::size_t kDeleteBatchCsns = 1000;
// Only the threshold for a trace in setDeleteCsn; a larger set is still accepted whole.
const std::size_t kUnloadWarningCsns = 999999;  // FM_MAX_UNLOAD_CSN_NUM

}  // namespace

// Index and table are aged in two steps against the same pair of lowest and newest CSN. The split
// lets storeBehind cut the index on the calling thread and leave the table to its worker thread.
long CProcessAlmCorrId::deleteCorrIdFromDBAndMem() {
  Korvufmdb::DbFailureScope failures(m_dbFailure);
  std::optional<std::pair<long, long>> range;
  const long cut = cutIndex(range);
  if (cut != ResultCode::kSuccess || !range) return cut;
  return ageTable(*range);
}

// The range is filled only when the check has run to its end. Success with an empty range means
// that correlation IDs are switched off, and callers then leave the table alone as well.
long CProcessAlmCorrId::cutIndex(std::optional<std::pair<long, long>>& range) {
  range.reset();
  if (CFMServiceFlag::instance()->getServiceStatus() == CFMServiceFlag::SERVICE_STOPPING) {
    FM_TRACE(5, 16, "%s, the system is stopping!", "deleteCorrIdFromDBAndMem");
    return ResultCode::kFailed;
  }
  if (ProductAlarmProcessImpl::getAlmHandleFlagInternal(FuncType::kCorrIds) == 0) return ResultCode::kSuccess;
  CCalculateTime timing("CProcessAlmCorrId::deleteCorrIdFromDBAndMem", 0);
  long minCsn = 0;
  long maxCsn = 0;
  const long minResult = CAlarmLogMgr::instance()->getMinCsn(minCsn);
  const long maxResult = FMIdMgr::instance()->getMaxID(FMIdMgr::kCsnIdType, maxCsn);
  if (minResult != ResultCode::kSuccess || maxResult != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::deleteCorrIdFromDBAndMem get MinCsn(%ld) or MaxCsn(%ld) failed",
             minCsn, maxCsn);
    return ResultCode::kFailed;
  }

  {
    // The write lock covers only the work in memory. It is released before ageTable runs, so
    // merges do not wait for the table's count and delete.
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    const long entries = static_cast<long>(m_mapCsnCorrId.size());
    if (entries >= m_lMaxRecordNum) {
      // Cutting to nine tenths of the limit leaves room, so that the next few entries do not
      // trigger another cut. With a limit of 1000 and 1050 entries, 150 go and 900 stay.
      const long toRemove = entries - static_cast<long>(0.9 * static_cast<double>(m_lMaxRecordNum));
      FM_TRACE(3, 16,
               "CProcessAlmCorrId::deleteCorrIdFromDBAndMem in mem, curNum:%ld, maxNum:%ld, processNum:%ld",
               entries, m_lMaxRecordNum, toRemove);
      CCalculateTime memoryTiming("CProcessAlmCorrId::deleteCorrIdFromMem", toRemove);
      // The oldest entries are the lowest CSNs, or after a wrap of the CSN
      // counter the lowest above the newest one issued.
      bool afterNewest = false;
      // The lowest CSN in the history being at or above the newest one issued is taken as a
      // wrapped counter. Entries above the newest are then the older ones, but they are singled
      // out only if the newest CSN is itself in the index; otherwise the lowest of all entries go.
      if (minCsn >= maxCsn) {
        afterNewest = m_mapCsnCorrId.count(maxCsn) != 0;
        if (!afterNewest) {
          FM_TRACE(5, 16, "CProcessAlmCorrId::deleteCorrIdFromDBAndMem find lCurMaxCsn:%d failed",
                   static_cast<int>(maxCsn));
        }
      }
      std::vector<long> oldest;
      oldest.reserve(m_mapCsnCorrId.size());
      for (const auto& entry : m_mapCsnCorrId) {
        if (!afterNewest || entry.first > maxCsn) oldest.push_back(entry.first);
      }
      // nth_element moves the toRemove smallest CSNs to the front without sorting the rest, which
      // is enough because their order does not matter for erasing. If there are no more candidates
      // than toRemove, all of them go, which after a wrap can be fewer than planned.
      if (static_cast<std::size_t>(toRemove) < oldest.size()) {
        std::nth_element(oldest.begin(), oldest.begin() + toRemove, oldest.end());
        oldest.resize(static_cast<std::size_t>(toRemove));
      }
      for (long csn : oldest) m_mapCsnCorrId.erase(csn);
    }
  }

  range.emplace(minCsn, maxCsn);
  return ResultCode::kSuccess;
}

// Works on the table alone and takes no m_rwCorrIdLock, so it can run on the thread of storeBehind
// while merges go on.
long CProcessAlmCorrId::ageTable(const std::pair<long, long>& range) {
  const long minCsn = range.first;
  const long maxCsn = range.second;
  long rows = 0;
  const long counted = Korvufmdb::CFMDBUtil::getCurrentCount(m_strTableName, rows);
  if (counted != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::deleteCorrIdFromDBAndMem get CurNum failed, tbl:%s, retr:%ld",
             m_strTableName.c_str(), counted);
    return ResultCode::kFailed;
  }
  // The limit only decides whether to age. The delete below goes by CSN, not by row count, so the
  // table can still hold more rows than the limit afterwards.
  if (rows <= m_lMaxRecordNum) {
    FM_TRACE(3, 16,
             "CProcessAlmCorrId::deleteCorrIdFromDBAndMem, don't need to delete DB. curNum:%ld, maxNum:%ld",
             rows, m_lMaxRecordNum);
    return ResultCode::kSuccess;
  }
  std::string statement = "delete from " + m_strTableName;
  // Without a wrap, rows below the lowest CSN in the history go. After a wrap the old rows lie
  // between the two values: with a lowest of 900 and a newest of 50, CSNs 51 to 899 are deleted.
  // If both are equal, the second form matches no row.
  if (minCsn < maxCsn) {
    statement += " where Csn < " + std::to_string(minCsn);
  } else {
    statement += " where (Csn < " + std::to_string(minCsn) + ") and (Csn > " + std::to_string(maxCsn) + ")";
  }
  if (Korvufmdb::CFMDBTools::ExecuteSqlWithOneTable(m_strTableName, statement, 2) != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::deleteCorrIdFromDBAndMem, del failed. sql:%s", statement.c_str());
    return ResultCode::kFailed;
  }
  return ResultCode::kSuccess;
}

// The caller must not rely on its set afterwards: it is swapped empty when nothing was pending,
// and left as it was when the CSNs are merged into those waiting.
void CProcessAlmCorrId::setDeleteCsn(std::set<long>& csns) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_delCsnMutex);
  if (m_setDeleteCsn.empty()) {
    m_setDeleteCsn.swap(csns);
    return;
  }
  m_setDeleteCsn.insert(csns.begin(), csns.end());
  if (csns.size() > kUnloadWarningCsns) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::setDeleteCsn, setCsn.size(%d) large more than FM_MAX_UNLOAD_CSN_NUM",
             static_cast<int>(csns.size()));
  }
}

// Takes the pending CSNs and leaves none behind under one lock, so a CSN registered during the
// deletes waits for the next run. Whatever the caller's set held before is dropped.
void CProcessAlmCorrId::getDeleteCsn(std::set<long>& csns) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_delCsnMutex);
  csns.clear();
  csns.swap(m_setDeleteCsn);
}

std::set<long> CProcessAlmCorrId::pendingDeletes() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_delCsnMutex);
  return m_setDeleteCsn;
}

// CSNs whose rows could not be deleted go back through setDeleteCsn, so a later run tries them
// again. m_delCsnMutex is not held during the database work, and unloads can go on registering
// CSNs.
void CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp() {
  Korvufmdb::DbFailureScope failures(m_dbFailure);
  CCalculateTime timing("CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp", 0);
  std::set<long> csns;
  getDeleteCsn(csns);
  if (csns.empty()) {
    FM_TRACE(3, 16, "CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp setCsn is empty");
    return;
  }
  timing.setCount(static_cast<long>(csns.size()));
  TraceClient* trace = TraceClient::Instance();
  // The list is built only if the trace level is on, since the set can be very large.
  if (trace->checkValid(3, 16)) {
    std::string listed;
    Set2String(csns, listed);
    trace->trace(3, 16, "CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp " + listed);
  }
  {
    // The index entries go before the rows and are not restored if a delete fails. A retry erases
    // them again, which does nothing for a CSN that is no longer there.
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
    for (long csn : csns) m_mapCsnCorrId.erase(csn);
  }

  bool deletedWhole = false;
  if (csns.size() <= kDeleteBatchCsns) {
    const long deleted = DeleteCsnIntoDB(csns);
    if (deleted != ResultCode::kSuccess) {
      FM_TRACE(5, 16,
               "CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp, delete setDelCsnByBatch filed(%d)",
               static_cast<int>(deleted));
      setDeleteCsn(csns);
      return;
    }
    deletedWhole = true;
  }

  std::set<long> batch;
  for (auto csn = csns.begin(); csn != csns.end(); ++csn) {
    batch.insert(*csn);
    // A batch is sent when it is full or when the last CSN has been reached: 2500 CSNs make
    // batches of 1000, 1000 and 500.
    if (batch.size() < kDeleteBatchCsns && std::next(csn) != csns.end()) continue;
    if (CFMServiceFlag::instance()->getServiceStatus() == CFMServiceFlag::SERVICE_STOPPING) {
      FM_TRACE(5, 16, "%s, the system is stopping!", "CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp");
      // Their index entries are gone already: what is not deleted yet waits
      // for the next run (nothing, when the whole set went in one delete).
      if (!deletedWhole) {
        // The current batch has not been sent yet, so the rest starts at its first CSN. With CSNs
        // 1 to 2500 and the stop noticed before the second batch, 1001 to 2500 are put back.
        std::set<long> rest(csns.find(*batch.begin()), csns.end());
        setDeleteCsn(rest);
      }
      return;
    }
    const long deleted = DeleteCsnIntoDB(batch);
    if (deleted != ResultCode::kSuccess) {
      FM_TRACE(5, 16,
               "CProcessAlmCorrId::delUnloadCorrIdFromDBAndMemByTmp, delete setDelCsnByBatch filed(%d)",
               static_cast<int>(deleted));
      // Only this batch is put back, and the loop goes on with the next. The call may swap the
      // batch empty or leave it filled; the clear below covers both.
      setDeleteCsn(batch);
    }
    batch.clear();
  }
}

long CProcessAlmCorrId::DeleteCsnIntoDB(const std::set<long>& csns) {
  if (csns.empty()) {
    FM_TRACE(3, 16, "CProcessAlmCorrId::DeleteCsnIntoDB, setCsn is empty");
    return ResultCode::kSuccess;
  }
  const long minCsn = *csns.begin();
  const long maxCsn = *csns.rbegin();
  // The set is sorted and free of duplicates, so its size equals the span only if no CSN is
  // missing: 7, 8, 9 gives 3 = 9 - 7 + 1, while 7, 9 gives 2 against 3. If the range delete fails,
  // the temporary table is tried next.
  if (static_cast<long>(csns.size()) == maxCsn - minCsn + 1) {
    FM_TRACE(3, 16, "CProcessAlmCorrId::DeleteCsnIntoDB, del MinCsn(%d) to MaxCsn(%d)",
             static_cast<int>(minCsn), static_cast<int>(maxCsn));
    const std::string statement = "delete from " + m_strTableName +
                                  " where (Csn >= " + std::to_string(minCsn) +
                                  ") and (Csn <= " + std::to_string(maxCsn) + ")";
    if (Korvufmdb::CFMDBTools::ExecuteSqlWithOneTable(m_strTableName, statement, 2) == ResultCode::kSuccess)
      return ResultCode::kSuccess;
    FM_TRACE(5, 16, "CProcessAlmCorrId::DeleteCsnIntoDB, del failed sql(%s) and continue", statement.c_str());
  }

  // The temporary table is this connection's own: another server sharing the
  // store cannot empty or fill it between our steps. So create, fill, delete
  // by it and empty it, all on one connection.
  CorrIdConnectionGuard session;
  // Set only once the connection is open. Being declared after the session guard, it is destroyed
  // before it, while the connection is still held.
  std::optional<Korvufmdb::CFMDBSessionScope> onSession;
  long created = session.open();
  if (created == ResultCode::kSuccess) {
    onSession.emplace(session.connection());
    created = CreateCorrIDCsnTmpTbl();
  }
  if (created != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::DeleteCsnIntoDB CreateTmpTable:%s  Fail(%d)!",
             m_strTmpTableName.c_str(), static_cast<int>(created));
    return ResultCode::kFailed;
  }
  const long inserted = InsertIntoTmpCorrIdTbl(csns);
  if (inserted != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::DeleteCsnIntoDB insert Csn into table:%s Fail(%ld)!",
             m_strTmpTableName.c_str(), inserted);
    // Emptied here too, so that a partly filled table is not left on the connection.
    Korvufmdb::CFMDBTools::truncateTable(m_strTmpTableName);
    return ResultCode::kCsnTableWriteFailed;
  }
  const long deleted = DeleteByTmpCorrIdTbl();
  if (deleted != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::DeleteCsnIntoDB RefreshIntoDB>>DeleteByTmpTbl Fail(%ld)!", deleted);
  }
  // Runs after a failed delete as well; the caller gets the result of the delete.
  Korvufmdb::CFMDBTools::truncateTable(m_strTmpTableName);
  return deleted;
}

long CProcessAlmCorrId::CreateCorrIDCsnTmpTbl() {
  return Korvufmdb::CFMDBTools::createSessionCsnTable(m_strTmpTableName);
}

// Binds one row per CSN and sends them all with a single Execute. The table must already exist on
// the connection in use, so CreateCorrIDCsnTmpTbl comes first.
long CProcessAlmCorrId::InsertIntoTmpCorrIdTbl(const std::set<long>& csns) {
  if (csns.empty()) return ResultCode::kSuccess;
  CorrIdConnectionGuard connection;
  const long opened = connection.open();
  if (opened != ResultCode::kSuccess) return opened;
  try {
    const std::string statement = "insert into " + m_strTmpTableName + " values(:Csn)";
    const long rows = static_cast<long>(csns.size());
    SACommand command(connection.connection(), "");
    command.SetExecBatch(true);
    command.SetBatchMaxRowCount(rows);
    command.setCommandText(statement, SA_CmdParamStatement);
    for (long csn : csns) {
      command.ParamByIndex(0).setAsLong(csn);
      command.EndRow();
    }
    command.Execute(rows);
    command.SetExecBatch(false);
    return ResultCode::kSuccess;
  } catch (const SAException& error) {
    Korvufmdb::CFMDBTools::showDBErrMsg(error, "CProcessAlmCorrId::InsertIntoTmpCorrIdTbl");
    FM_TRACE(5, 16, "CProcessAlmCorrId::InsertIntoTmpCorrIdTbl Fail!");
    return ResultCode::kFailed;
  }
}

// Must run on the connection that filled the temporary table, because its rows are private to that
// connection.
long CProcessAlmCorrId::DeleteByTmpCorrIdTbl() {
  FuncTraceWrapper scope(16, "CProcessAlmCorrId::DeleteByTmpCorrIdTbl");
  const std::string statement =
      "delete from " + m_strTableName + " where Csn" + " in (select Csn from " + m_strTmpTableName + " ) ";
  Korvufmdb::CFMThreadLimitSingle limit(__FILE__, __LINE__);
  // Held until the method returns, so it spans the delete. The inserts and single-row deletes of
  // the store path take the same guard on this table.
  Korvufmdb::XRFMTableOperationGuard tableGuard(m_strTableName);
  const long result = Korvufmdb::CFMDBTools::ExecuteSQL(statement, 1, false);
  if (result != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CProcessAlmCorrId::DeleteByTmpCorrIdTbl delete database Fail! (%d)",
             static_cast<int>(result));
    return result;
  }
  return ResultCode::kSuccess;
}

}  // namespace Korvufm
