// The correlation-ID processor and the holder that creates and owns it.
// The processor extends two alarms' IDs when a rule ties them together, and
// rewrites a batch's IDs in terms of the groups it already knows, keeping an
// in-memory index of CSN to group and a queue of rewritten IDs for the table.
// The queue is written to the table of correlation IDs in batches; index and
// table are aged against the alarm history and the record limit, and the
// entries of unloaded alarms are deleted in bulk through a temporary table.
//
// Threads: any. The rule firings call processCorrId on the engines' task
// threads, handleAlarm(FuncType::kCorrIds, ...) calls processAlmCorrIdMerger on
// the thread that hands records on; both may run while a maintenance thread
// stores, ages or deletes. One lock guards index and queue and is never held
// across a database statement, so a slow or failing database holds up only the
// maintenance thread. Run the store and the aging from one thread.
// Result codes (kSuccess, kFailed, ...) are those of ResultCode, function
// types those of FuncType, both in host/ResultCode.h.
#pragma once

#include <ace/RW_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "host/AlmRecord.h"
#include "host/DbLastFailure.h"
#include "host/ResultCode.h"

namespace Korvufm {

class CProcessAlmCorrId {
 public:
  // Record limit when the settings name none: the size of the table of the
  // example configuration, large enough for a busy day of grouped alarms and
  // small enough that the in-memory index stays a few tens of megabytes.
  static constexpr long kDefaultMaxRecordNum = 200000;

  // Empty index and queue, the settings' record_limit (else the default). The
  // FM server uses the one of CProcessAlmCorrIdMgr::Instance(), not its own.
  CProcessAlmCorrId();
  virtual ~CProcessAlmCorrId();

  // Appends each alarm's CSN to the other's correlation ID ("&1&2&") when
  // function type 2 is switched on; otherwise leaves both alarms alone. The
  // mask action calls it while the engine holds both records; it takes no lock.
  virtual void processCorrId(AlmHandle first, AlmHandle second);
  // Rewrites the correlation IDs of a batch by group, indexes new CSNs and
  // queues rewritten IDs for the table; an alarm without an ID gets "&csn&".
  // Called by handleAlarm(FuncType::kCorrIds, ...) on records handed back.
  // Always kSuccess.
  virtual long processAlmCorrIdMerger(AlmList& alarms);

  // Cuts the CSN index back to 90 % of the record limit and deletes the rows
  // older than the alarm history once the table holds more than the limit.
  // The history is CAlarmLogMgr's oldest CSN and FMIdMgr's newest issued one:
  // a server that logs neither gets kFailed. kSuccess (also with type 2 off), or
  // kFailed (traced; also while the service is stopping). It may block on the
  // database: call it from the maintenance thread, after a store.
  virtual long deleteCorrIdFromDBAndMem();
  // Writes the store queue to the table: kSuccess all stored, kPartlyFailed some not,
  // kFailed none (database unavailable, statement failed, service stopping).
  // IDs not stored because the database was unavailable are queued again, up
  // to the record limit; IDs the full queue gave up since the last call make
  // a success kPartlyFailed (counted by givenUpCount). A batch the database refuses
  // is tried again after a pause of a second: call it from the maintenance
  // thread, never from a correlation task or an alarm thread.
  virtual long storeCorrIdIntoDB();
  // Storing behind, for a caller that merges and stores on one thread and
  // must not wait for the database there (the replay): the store and aging
  // of storeCorrIdIntoDB then deleteCorrIdFromDBAndMem, split in two. What
  // later merges and queuedCount() depend on is done at once: the queue is
  // taken and the CSN index cut. The table's writes and deletes run on a
  // thread of the processor's own; their outcome is collected at the next
  // hand-over or at the end. Call both from one thread, never beside
  // storeCorrIdIntoDB or deleteCorrIdFromDBAndMem.
  struct StoredBehind {
    long stored = ResultCode::kSuccess;  // as storeCorrIdIntoDB returns it
    bool agingTried = false;             // aged (not after a store that wrote none)
    long aged = ResultCode::kSuccess;    // as deleteCorrIdFromDBAndMem returns it, when tried
    long taken = 0;                      // IDs taken from the queue
    long left = 0;                       // of them queued again (the database was unavailable)
    long givenUp = 0;                    // IDs the queue's bound gave up when they were queued again
    long refused = 0;                    // IDs the table refused
    std::optional<Korvufmdb::DbFailure> storeFailure;  // the store's last failure
    std::optional<Korvufmdb::DbFailure> agingFailure;  // the aging's last failure
  };
  // Hands the queue over, and when `age` cuts the index; returns at once.
  // False, doing nothing, while the hand-over before is not collected.
  bool storeBehind(bool age);
  // Waits for the hand-over in flight, queues again what it could not write
  // (as storeCorrIdIntoDB does, before any newer merge) and tells what it
  // did; nullopt when nothing was handed over since the last collect.
  std::optional<StoredBehind> collectStoredBehind();

  // Adds CSNs of unloaded alarms (alarms the FM server no longer holds) for
  // deletion (an empty pending set takes the caller's set whole, leaving the
  // caller's empty). Any thread; nothing is deleted until the call below.
  virtual void setDeleteCsn(std::set<long>& csns);
  // Deletes the pending CSNs from index and table; failed batches, and what a
  // stopping service leaves undeleted, stay pending. Maintenance thread.
  virtual void delUnloadCorrIdFromDBAndMemByTmp();

  // Watching, for tests and for the store: copies taken under the lock.
  std::map<long, std::string> queued() const;   // CSN -> ID waiting for the table
  std::map<long, std::string> indexed() const;  // CSN -> representatives it stands for
  std::set<long> pendingDeletes();              // CSNs waiting for deletion
  std::size_t queuedCount() const;              // entries of the store queue
  long maxRecordNum() const { return m_lMaxRecordNum; }
  // IDs given up, oldest first, because the store queue held more than the
  // record limit after a store that could not write it (an outage), since
  // creation. Merges between successful stores never give any up.
  long givenUpCount() const;
  // IDs the table itself refused (a check of its own, or an old row that
  // could not be deleted), listed under "intoDB failed:", since creation.
  long refusedCount() const;
  // The database's last failure met by storeCorrIdIntoDB, deleteCorrIdFromDBAndMem
  // or delUnloadCorrIdFromDBAndMemByTmp (opening the database included).
  const Korvufmdb::DbLastFailure& lastDbFailure() const { return m_dbFailure; }
  const std::string& tableName() const { return m_strTableName; }
  const std::string& tmpTableName() const { return m_strTmpTableName; }

  CProcessAlmCorrId(const CProcessAlmCorrId&) = delete;
  CProcessAlmCorrId& operator=(const CProcessAlmCorrId&) = delete;

 private:
  friend struct CorrIdStoreAccess;  // tests reach the private steps

  long batchInsertIntoDB(std::map<long, std::string>& batch);
  long oneInsertIntoDB(long csn, const std::string& corrId);
  long deleteOneFromDB(long csn);
  void getDeleteCsn(std::set<long>& csns);
  long DeleteCsnIntoDB(const std::set<long>& csns);
  long CreateCorrIDCsnTmpTbl();
  long InsertIntoTmpCorrIdTbl(const std::set<long>& csns);
  long DeleteByTmpCorrIdTbl();
  // The store past its service check: writes the queue, requeues what the
  // database could not take.
  long storeQueued();
  // Writes `taken` to the table, leaving in `notStored` what the database was
  // unavailable for; `refused` counts the rows the table refused.
  long writeTaken(std::map<long, std::string>& taken, std::map<long, std::string>& notStored,
                  std::size_t& refused);
  // The aging in two: the checks and the cut of the CSN index, then the
  // table's delete. cutIndex sets `range` (the alarm history's oldest and
  // newest CSNs) when the table is to be aged.
  long cutIndex(std::optional<std::pair<long, long>>& range);
  long ageTable(const std::pair<long, long>& range);
  // The database work of one hand-over, on the store's own thread.
  void storeTaken(std::optional<std::pair<long, long>> range);
  // Puts entries back into the store queue; an entry queued again meanwhile
  // keeps its newer value.
  void requeue(const std::map<long, std::string>& entries);
  // Under m_rwCorrIdLock: gives up the oldest entries of the store queue
  // beyond the record limit, traced under `operation`.
  void boundStoreQueue(const char* operation);

  // Members in the order of the processor's data model. CSNs are held as
  // long so that the queue and the delete set can be exchanged whole with
  // the maps and sets the store and aging operations hand around.
  std::string m_strTableName;
  long m_lMaxRecordNum;
  mutable ACE_RW_Thread_Mutex m_rwCorrIdLock;    // guards both maps below; write side only
  ACE_Thread_Mutex m_delCsnMutex;                // guards m_setDeleteCsn
  std::map<long, std::string> m_mapStoreCorrId;  // the store queue
  // The CSN index: CSN -> "&rep1&rep2...". Hashed, since every merge looks
  // up each CSN an ID lists; only the cut wants the CSNs in order.
  std::unordered_map<long, std::string> m_mapCsnCorrId;
  std::set<long> m_setDeleteCsn;  // CSNs whose stored IDs are to be deleted
  std::string m_strTmpTableName;
  long m_lGivenUpNum = 0;                // IDs the bound of the store queue gave up (guarded like the queue)
  long m_lGivenUpReported = 0;           // of them, those a store's result has reported
  long m_lRefusedNum = 0;                // IDs the table refused (guarded like the queue)
  Korvufmdb::DbLastFailure m_dbFailure;  // thread-safe of its own
  // Storing behind: the hand-over in flight (written by its thread until
  // joined, then by the caller's).
  std::thread m_behindThread;
  std::map<long, std::string> m_behindTaken;      // what it writes
  std::map<long, std::string> m_behindNotStored;  // what the database was unavailable for
  std::optional<StoredBehind> m_behind;           // its outcome
};

class CProcessAlmCorrIdMgr {
 public:
  // The processor, created on first call (double-checked under m_instMutex),
  // with the settings' record_limit. Any thread; the holder owns it, and it
  // lives until the process ends.
  static CProcessAlmCorrId* Instance();
  // Deletes the processor; the next Instance() creates a new one.
  virtual ~CProcessAlmCorrIdMgr();

  // Steering for tests: runs the holder's destructor, so that the next
  // Instance() starts with an empty index and queue and reads the limit anew.
  static void resetForTests();

 private:
  CProcessAlmCorrIdMgr() = default;

  // Read without the lock by Instance(), so published with release.
  static std::atomic<CProcessAlmCorrId*> m_pinstance;
  static ACE_Thread_Mutex m_instMutex;
};

}  // namespace Korvufm
