// A current-alarm table: the upsert of a list of rows, the aging to the row
// limit, the reads, the delete.
#include "host/CurAlmTable.h"

#include <cstdlib>
#include <functional>

#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/DbGuards.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace Korvufm {

using namespace Korvufmdb;

namespace {

// Keeps alarms as rows of one database table keyed by Csn, and holds that table to a row limit. A
// write sends its whole batch through one upsert, then ages the table in the same transaction. The
// write mutex covers writing, emptying and changing the limit, and with them the cached bound
// rowsAtMost_, which spares a count while it stays within the limit. Reads skip that mutex: they
// lease a connection of their own and give zero, false or an empty list when the table cannot be
// read.
std::string upsertStatement(const std::string& table) {
  return "insert into " + table +
         " (Csn, GroupId, AlarmId, Kind, Level, Cleared, NeType, NeFdn, Fdn, Location, OccurUtc,"
         " ClearUtc, RootId, CorrId, Acked)"
         " values(:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,:p13,:p14,:p15)"
         " on conflict (Csn) do update set GroupId = excluded.GroupId, AlarmId = excluded.AlarmId,"
         " Kind = excluded.Kind, Level = excluded.Level, Cleared = excluded.Cleared,"
         " NeType = excluded.NeType, NeFdn = excluded.NeFdn, Fdn = excluded.Fdn,"
         " Location = excluded.Location, OccurUtc = excluded.OccurUtc, ClearUtc = excluded.ClearUtc,"
         " RootId = excluded.RootId, CorrId = excluded.CorrId, Acked = excluded.Acked";
}

// Runs `query` on a pooled connection; false when the table cannot be read.
bool readTable(const std::string& table, const std::function<void(SAConnection&)>& query) {
  if (!CFMDBTools::isTableName(table)) return false;
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  KorvuDBConnPool* pool = openDBPool();
  if (!pool) return false;
  try {
    FMAutoTransaction lease(pool, CDBMaintain::instance()->getConnPoolTimeOut());
    query(*lease.getConn());
    return true;
  } catch (const SAException& error) {
    FM_TRACE(3, 16, "CurAlmMgr %s cannot be read: %s", table.c_str(), error.ErrText().c_str());
    return false;
  }
}

}  // namespace

// The alarm's log id becomes the CSN, the table's key, so writing the same alarm again replaces
// its row instead of adding one.
CurAlmRow::CurAlmRow(const AlmRecord_t& alarm, bool isAcked)
    : csn(alarm.getLogId()),
      groupId(alarm.getGroupId()),
      alarmId(alarm.getAlarmId()),
      kind(alarm.cRecordType),
      level(alarm.cLevel),
      cleared(alarm.cCleared),
      neType(alarm.lNeType),
      occurUtc(alarm.getOccurUtcTime()),
      clearUtc(alarm.getClearUtcTime()),
      neFdn(alarm.strNeFdn),
      fdn(alarm.strFdn),
      location(alarm.getLocation()),
      rootId(alarm.getRootId()),
      corrId(alarm.getAlmCorrId()),
      acked(isAcked) {}

// The statement is built from name_, as the parameter has been moved from by then; name_ must
// therefore stay declared before upsert_ in the class.
CurAlmTable::CurAlmTable(std::string name) : name_(std::move(name)), upsert_(upsertStatement(name_)) {}

// On success neither output is touched. A refused table name sets only the text, since no database
// error exists to put into `failure`.
long CurAlmTable::write(const std::vector<CurAlmRow>& rows, std::string& failureText,
                        std::optional<DbFailure>& failure) {
  if (rows.empty()) return kOk;
  if (!CFMDBTools::isTableName(name_)) {
    failureText = "CurAlmMgr::addRecords not a table name: " + name_;
    FM_TRACE(5, 16, "%s", failureText.c_str());
    return kFailed;
  }
  // Taken before the thread limit, so that a thread queued behind another writer does not yet
  // count against the limit.
  std::lock_guard<std::mutex> guard(writeMutex_);
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  KorvuDBConnPool* pool = openDBPool();
  if (!pool) {
    // Init has traced and recorded why; the text keeps its words for a later report.
    failureText = "CurAlmMgr::addRecords cannot open the database: CDBMaintain::Init " +
                  CDBMaintain::instance()->lastError();
    failure = CDBMaintain::instance()->openFailure().last();
    return kFailed;
  }
  try {
    FMAutoTransaction lease(pool, CDBMaintain::instance()->getConnPoolTimeOut());
    SAConnection* connection = lease.getConn();
    if (!tableChecked_) {
      // Run ahead of Begin, so that rolling back the batch does not take the table away while
      // tableChecked_ stays true. If it throws, the flag stays false and the next write tries
      // again.
      connection->run(curAlarmTableStatement(name_));
      tableChecked_ = true;
    }
    // The upsert and the aging commit together: no reader sees more rows than the limit.
    connection->Begin();
    SACommand& command = connection->preparedCommand(upsert_);
    command.SetExecBatch(true);  // all rows or none
    command.SetBatchMaxRowCount(static_cast<long>(rows.size()));
    for (const CurAlmRow& row : rows) {
      // Parameters count from 0 but placeholders from 1: the seven numbers fill :p1 to :p7, then
      // index 7 puts NeFdn into :p8. The order here must follow the column list of the upsert.
      int index = 0;
      for (long number : {row.csn, row.groupId, row.alarmId, row.kind, row.level, row.cleared, row.neType}) {
        command.ParamByIndex(index++).setAsLong(number);
      }
      command.ParamByIndex(index++).setAsString(row.neFdn);
      command.ParamByIndex(index++).setAsString(row.fdn);
      command.ParamByIndex(index++).setAsString(row.location);
      command.ParamByIndex(index++).setAsLong(row.occurUtc);
      command.ParamByIndex(index++).setAsLong(row.clearUtc);
      command.ParamByIndex(index++).setAsString(row.rootId);
      command.ParamByIndex(index++).setAsString(row.corrId);
      command.ParamByIndex(index++).setAsLong(row.acked ? 1 : 0);
      command.EndRow();
    }
    command.Execute(static_cast<long>(rows.size()));
    // An upper bound, as replaced rows are counted too: from 900, a batch of 50 that replaces 20
    // gives 950 while the table holds 930. A negative value means unknown and is left so, which
    // makes the aging count the rows.
    if (rowsAtMost_ >= 0) rowsAtMost_ += static_cast<long long>(rows.size());
    ageLocked(*connection);
    connection->Commit();
    return kOk;
  } catch (const SAException& error) {
    rowsAtMost_ = -1;  // the transaction is rolled back as the lease ends
    CFMDBTools::showDBErrMsg(error, "CurAlmMgr::addRecords");
    // The line just traced, for whoever reports the failure later.
    failureText = "CurAlmMgr::addRecords SAException(" + error.ErrNativeCode() + "): " + error.ErrText();
    failure = DbFailure::of(error, "CurAlmMgr::addRecords");
    return kFailed;
  }
}

// Zero or less turns aging off. A lower limit deletes nothing here; it takes effect with the next
// write that carries rows.
void CurAlmTable::setRowLimit(long rows) {
  std::lock_guard<std::mutex> guard(writeMutex_);
  rowLimit_ = rows > 0 ? rows : 0;
}

void CurAlmTable::ageLocked(SAConnection& connection) {
  // As the correlation-ID index: past the limit, cut back to nine tenths of
  // it, so that the table is counted and aged once per tenth of the limit.
  if (rowLimit_ <= 0 || (rowsAtMost_ >= 0 && rowsAtMost_ <= rowLimit_)) return;
  long long rows = connection.queryNumber("select count(*) from " + name_);
  if (rows > rowLimit_) {
    // With a limit of 1000 and 1040 rows counted, 900 are kept and 140 deleted. The bound is then
    // 900, so the next count comes only after more than 100 further rows have been written.
    const long long keep = static_cast<long long>(0.9 * static_cast<double>(rowLimit_));
    rows -= deleteOldestLocked(connection, rows - keep);
    FM_TRACE(3, 16, "CurAlmMgr %s aged to %lld rows, record limit %ld", name_.c_str(), rows, rowLimit_);
  }
  rowsAtMost_ = rows;
}

long long CurAlmTable::deleteOldestLocked(SAConnection& connection, long long rows) {
  // Oldest first: after a wrap of the CSN counter the CSNs above the newest
  // one issued are the older ones; then, as without a wrap, from the lowest.
  long long deleted = 0;
  long newestCsn = 0;
  if (FMIdMgr::instance()->getMaxID(FMIdMgr::kCsnIdType, newestCsn) == ResultCode::kSuccess) {
    // With newest CSN 50 and rows 1 to 50 and 9000 to 9100, deleting 140 takes the 101 high rows
    // here, then 1 to 39 below. If the newest CSN cannot be had, only the lowest-first pass runs.
    deleted = deleteLowestLocked(connection, " where Csn > " + std::to_string(newestCsn), rows);
  }
  if (deleted < rows) deleted += deleteLowestLocked(connection, "", rows - deleted);
  return deleted;
}

long long CurAlmTable::deleteLowestLocked(SAConnection& connection, const std::string& where,
                                          long long rows) {
  // The limit sits in a subquery because PostgreSQL has no limit clause on delete. Fewer rows than
  // asked may match, so the caller goes by the affected count.
  SACommand command(&connection, "delete from " + name_ + " where Csn in (select Csn from " + name_ + where +
                                     " order by Csn limit " + std::to_string(rows) + ")");
  command.Execute();
  return command.RowsAffected();
}

long long CurAlmTable::readNumber(const std::string& sql) const {
  long long number = 0;
  readTable(name_, [&](SAConnection& connection) { number = connection.queryNumber(sql); });
  return number;
}

std::size_t CurAlmTable::rowCount() const {
  return static_cast<std::size_t>(readNumber("select count(*) from " + name_));
}

bool CurAlmTable::holds(long csn) const {
  return readNumber("select count(*) from " + name_ + " where Csn = " + std::to_string(csn)) != 0;
}

bool CurAlmTable::isAcked(long csn) const {
  return readNumber("select count(*) from " + name_ + " where Csn = " + std::to_string(csn) +
                    " and Acked <> 0") != 0;
}

// Ascending by number, which is not the order of age once the CSN counter has wrapped.
std::vector<long> CurAlmTable::csns() const {
  std::vector<long> result;
  readTable(name_, [&](SAConnection& connection) {
    for (const auto& row : connection.queryTexts("select Csn from " + name_ + " order by Csn")) {
      result.push_back(std::atol(row.at(0).c_str()));
    }
  });
  return result;
}

void CurAlmTable::empty() {
  if (!CFMDBTools::isTableName(name_)) return;
  std::lock_guard<std::mutex> guard(writeMutex_);
  CFMDBTools::ExecuteSQL("delete from " + name_, 1, true);
  // The result of the delete is not looked at, so the count becomes unknown rather than 0.
  rowsAtMost_ = -1;
}

}  // namespace Korvufm
