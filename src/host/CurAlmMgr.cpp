// The current-alarm store, one per table name: rows in the host's database,
// each CSN's acknowledgement in memory.
#include "host/CurAlmMgr.h"

#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/DbGuards.h"
#include "host/Trace.h"

namespace Korvufm {

CurAlmMgr* CurAlmMgr::instance(const std::string& table) {
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<CurAlmMgr>> registry;
  std::lock_guard<std::mutex> guard(registryMutex);
  std::unique_ptr<CurAlmMgr>& slot = registry[table];
  if (!slot) slot.reset(new CurAlmMgr(table));
  return slot.get();
}

namespace {

// The first text column of `alarm` holding a NUL byte, or null. PostgreSQL
// would store such a text cut at the NUL and SQLite whole: neither is kept.
const char* textWithNul(const AlmRecord_t& alarm) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"NeFdn", &alarm.strNeFdn},         {"Fdn", &alarm.strFdn},
      {"Location", &alarm.getLocation()}, {"RootId", &alarm.getRootId()},
      {"CorrId", &alarm.getAlmCorrId()},
  };
  for (const auto& text : texts) {
    if (text.second->find('\0') != std::string::npos) return text.first;
  }
  return nullptr;
}

}  // namespace

long CurAlmMgr::addRecords(const AlmList& alarms, const AlarmFilter& filter) {
  // The filter runs outside the lock: it may ask other services.
  std::vector<Entry> incoming;
  for (const AlmHandle& alarm : alarms) {
    if (!alarm) continue;
    incoming.push_back({alarm, filter.isMatch(*alarm)});
  }
  std::lock_guard<std::mutex> guard(mutex_);
  ++addCalls_;
  if (failure_ != 0) return failure_;
  for (const Entry& entry : incoming) {
    // The batch is written all or none, so one such text refuses all of it.
    if (const char* field = textWithNul(*entry.alarm)) {
      FM_TRACE(5, 16, "CurAlmMgr::addRecords csn %d: %s holds a NUL byte, batch of %d not stored",
               static_cast<int>(entry.alarm->getLogId()), field, static_cast<int>(incoming.size()));
      return Korvufmdb::CFMDBTools::kFailed;
    }
  }
  if (!incoming.empty()) {
    const long written = writeRows(incoming);
    if (written != kAddOk) return written;
  }
  for (const Entry& entry : incoming) {
    const long csn = entry.alarm->getLogId();
    acked_[csn] = entry.acked;
  }
  return kAddOk;
}

long CurAlmMgr::writeRows(const std::vector<Entry>& entries) {
  using namespace Korvufmdb;
  if (!CFMDBTools::isTableName(table_)) {
    FM_TRACE(5, 16, "CurAlmMgr::addRecords not a table name: %s", table_.c_str());
    return CFMDBTools::kFailed;
  }
  CFMThreadLimitSingle limit(__FILE__, __LINE__);
  KorvuDBConnPool* pool = openDBPool();
  if (!pool) return CFMDBTools::kFailed;
  const std::string columns =
      "Csn, GroupId, AlarmId, Kind, Level, Cleared, NeType, NeFdn, Fdn, Location, OccurUtc, ClearUtc, RootId,"
      " CorrId, Acked";
  const std::string statement =
      "insert into " + table_ + " (" + columns +
      ") values(:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,:p13,:p14,:p15)"
      " on conflict (Csn) do update set GroupId = excluded.GroupId, AlarmId = excluded.AlarmId,"
      " Kind = excluded.Kind, Level = excluded.Level, Cleared = excluded.Cleared, NeType = excluded.NeType,"
      " NeFdn = excluded.NeFdn, Fdn = excluded.Fdn, Location = excluded.Location, OccurUtc = excluded.OccurUtc,"
      " ClearUtc = excluded.ClearUtc, RootId = excluded.RootId, CorrId = excluded.CorrId, Acked = excluded.Acked";
  try {
    FMAutoTransaction transaction(pool, CDBMaintain::instance()->getConnPoolTimeOut());
    SAConnection* connection = transaction.getConn();
    if (!tableChecked_) {
      connection->run(curAlarmTableStatement(table_));
      tableChecked_ = true;
    }
    SACommand command(connection, statement, SA_CmdParamStatement);
    command.SetExecBatch(true);
    command.SetBatchMaxRowCount(static_cast<long>(entries.size()));
    for (const Entry& entry : entries) {
      const AlmRecord_t& alarm = *entry.alarm;
      const long numbers[] = {alarm.getLogId(), alarm.getGroupId(), alarm.getAlarmId(), alarm.cRecordType,
                              alarm.cLevel,     alarm.cCleared,     alarm.lNeType};
      int index = 0;
      for (long number : numbers) command.ParamByIndex(index++).setAsLong(number);
      command.ParamByIndex(index++).setAsString(alarm.strNeFdn);
      command.ParamByIndex(index++).setAsString(alarm.strFdn);
      command.ParamByIndex(index++).setAsString(alarm.getLocation());
      command.ParamByIndex(index++).setAsLong(alarm.getOccurUtcTime());
      command.ParamByIndex(index++).setAsLong(alarm.getClearUtcTime());
      command.ParamByIndex(index++).setAsString(alarm.getRootId());
      command.ParamByIndex(index++).setAsString(alarm.getAlmCorrId());
      command.ParamByIndex(index++).setAsLong(entry.acked ? 1 : 0);
      command.EndRow();
    }
    command.Execute(static_cast<long>(entries.size()));
    return kAddOk;
  } catch (const SAException& error) {
    CFMDBTools::showDBErrMsg(error, "CurAlmMgr::addRecords");
    return CFMDBTools::kFailed;
  }
}

std::size_t CurAlmMgr::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return acked_.size();
}

bool CurAlmMgr::contains(long csn) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return acked_.count(csn) != 0;
}

bool CurAlmMgr::isAcked(long csn) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = acked_.find(csn);
  return found != acked_.end() && found->second;
}

std::vector<long> CurAlmMgr::csns() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<long> result;
  for (const auto& entry : acked_) result.push_back(entry.first);
  return result;
}

std::size_t CurAlmMgr::addCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return addCalls_;
}

void CurAlmMgr::setAddFailure(long code) {
  std::lock_guard<std::mutex> guard(mutex_);
  failure_ = code;
}

void CurAlmMgr::reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  acked_.clear();
  addCalls_ = 0;
  failure_ = 0;
}

}  // namespace Korvufm
