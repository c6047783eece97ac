// The correlation-ID processor and the holder that creates and owns it.
// The processor extends two alarms' IDs when a rule ties them together, and
// rewrites a batch's IDs in terms of the groups it already knows, keeping an
// in-memory index of CSN to group and a queue of rewritten IDs for the table.
// The queue is written to the table of correlation IDs in batches; index and
// table are aged against the alarm history and the record limit, and the
// entries of unloaded alarms are deleted in bulk through a temporary table.
#pragma once

#include <ace/RW_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <map>
#include <set>
#include <string>

#include "host/AlmRecord.h"
#include "host/DbLastFailure.h"

namespace Korvufm {

class CProcessAlmCorrId {
 public:
  // Record limit when the settings name none: the size of the table of the
  // example configuration, large enough for a busy day of grouped alarms and
  // small enough that the in-memory index stays a few tens of megabytes.
  static constexpr long kDefaultMaxRecordNum = 200000;

  CProcessAlmCorrId();
  virtual ~CProcessAlmCorrId();

  // Appends each alarm's CSN to the other's correlation ID when function
  // type 2 is switched on; otherwise leaves both alarms alone.
  virtual void processCorrId(AlmHandle first, AlmHandle second);
  // Rewrites the correlation IDs of a batch by group, indexes new CSNs and
  // queues rewritten IDs for the table. Always 33000.
  virtual long processAlmCorrIdMerger(AlmList& alarms);

  // Cuts the CSN index back to 90 % of the record limit and deletes the rows
  // older than the alarm history once the table holds more than the limit.
  virtual long deleteCorrIdFromDBAndMem();
  // Writes the store queue to the table: 33000 all stored, 33001 some not,
  // 33002 none (database unavailable, statement failed, service stopping).
  // IDs not stored because the database was unavailable are queued again, up
  // to the record limit; IDs the full queue gave up since the last call make
  // a success 33001 (counted by givenUpCount).
  virtual long storeCorrIdIntoDB();
  // Adds CSNs of unloaded alarms for deletion (an empty pending set takes the
  // caller's set whole, leaving the caller's empty).
  virtual void setDeleteCsn(std::set<long>& csns);
  // Deletes the pending CSNs from index and table; failed batches, and what a
  // stopping service leaves undeleted, stay pending.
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
  std::map<long, std::string> m_mapCsnCorrId;    // the CSN index: CSN -> "&rep1&rep2..."
  std::set<long> m_setDeleteCsn;                 // CSNs whose stored IDs are to be deleted
  std::string m_strTmpTableName;
  long m_lGivenUpNum = 0;                // IDs the bound of the store queue gave up (guarded like the queue)
  long m_lGivenUpReported = 0;           // of them, those a store's result has reported
  long m_lRefusedNum = 0;                // IDs the table refused (guarded like the queue)
  Korvufmdb::DbLastFailure m_dbFailure;  // thread-safe of its own
};

class CProcessAlmCorrIdMgr {
 public:
  // The processor, created on first call (double-checked under m_instMutex).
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
