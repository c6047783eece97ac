// The FM server's current-alarm store: the alarms now standing, one per CSN,
// each marked acknowledged when the filter given with it says so. The store
// is its table in the host's database (one row per CSN, a CSN already stored
// is replaced, the acknowledgement in the row's Acked column); it keeps
// nothing per alarm in memory. The table keeps at most the settings' record
// limit (as the correlation-ID table does): past it, the oldest rows go.
//
// Batches are written as they come (the default) or, in write-behind mode,
// by a thread of the store in large transactions, with flush() telling how
// that went.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/AlmRecord.h"
#include "host/CurAlmTable.h"
#include "host/CurAlmWriter.h"
#include "host/DbLastFailure.h"

namespace Korvufm {

// A test on one alarm record.
class AlarmFilter {
 public:
  virtual ~AlarmFilter() = default;
  virtual bool isMatch(const AlmRecord_t& record) const = 0;
};

class CurAlmMgr {
 public:
  static constexpr long kAddOk = 0;
  static constexpr std::size_t kDefaultQueueBound = 16384;  // rows
  // Rows kept when the settings give no record limit, as the correlation-ID processor.
  static constexpr long kDefaultRowLimit = 200000;

  // The store of one table, created on first use.
  static CurAlmMgr* instance(const std::string& table);

  // Adds the alarms (a CSN already stored is replaced; of one CSN the later
  // batch wins); an alarm the filter matches is acknowledged at once. Past
  // the record limit the table's oldest rows are deleted, down to nine
  // tenths of it (the lowest CSNs; after the CSN counter wrapped, those above
  // the newest one issued first). Null
  // handles are skipped. kAddOk; kFailed when a stored text holds a NUL byte
  // (then nothing of the batch is stored), or the failure set with
  // setAddFailure (then nothing is stored). Written as it comes, kFailed also
  // when the table could not be written. In write-behind mode the rows are
  // queued once those checks pass (waiting while the queue is full) and the
  // table's failures come from flush().
  long addRecords(const AlmList& alarms, const AlarmFilter& filter);

  // Write-behind mode on or off (off by default); switching it off flushes,
  // keeping a failure for the next flush().
  void setWriteBehind(bool on);
  bool writeBehind() const;
  // The most rows queued in write-behind mode before addRecords waits.
  void setQueueBound(std::size_t rows);
  // Waits until every queued row is written; kAddOk, or the first failure
  // since the last flush (kFailed when the table could not be written), which
  // is then traced again at level 5 on the caller's thread with its cause.
  long flush();
  // As flush, without waiting for the rows still queued: the first failure
  // the writer has met so far, or kAddOk. A caller can hear of a failure
  // soon without holding up its own work; the rows after it still go on.
  long pollFailure();

  // Watching: read from the table, after the queued rows are written. A
  // table that cannot be read reads as empty.
  std::size_t size() const;
  bool contains(long csn) const;
  bool isAcked(long csn) const;
  std::vector<long> csns() const;  // ascending
  std::size_t addCalls() const;
  const std::string& table() const { return table_.name(); }
  // The database's failures behind this store's: of a batch written as it
  // came, or in write-behind mode the one that flush() or pollFailure()
  // reports, handed over by the writer thread (recorded once this store takes
  // it from the writer, at the latest when that call returns).
  const Korvufmdb::DbLastFailure& lastFailure() const { return lastFailure_; }

  // Steering: a nonzero code makes addRecords fail with it; 0 restores.
  void setAddFailure(long code);
  // Empties this store (queued rows are dropped, the table's rows deleted),
  // clears the counters and the failures, takes the record limit from the
  // settings again, and returns it to writing as batches come with the
  // default queue bound.
  void reset();

  CurAlmMgr(const CurAlmMgr&) = delete;
  CurAlmMgr& operator=(const CurAlmMgr&) = delete;

 private:
  explicit CurAlmMgr(std::string table);  // takes the record limit from the settings
  friend struct std::default_delete<CurAlmMgr>;
  ~CurAlmMgr() = default;  // the writer's thread stops with it

  // Waits for the queued rows; a failure is moved to writeFailure_.
  // Takes the writer's first failure into writeFailure_, after waiting for
  // every queued row when `wait`.
  void settleLocked(bool wait = true) const;
  long takeFailure(bool wait);

  CurAlmTable table_;
  mutable std::mutex mutex_;  // guards every member below
  // Present while in write-behind mode.
  mutable std::unique_ptr<CurAlmWriter> writer_;
  std::size_t queueBound_ = kDefaultQueueBound;
  mutable long writeFailure_ = 0;  // the first one not yet taken by flush()
  mutable std::string writeFailureText_;
  mutable Korvufmdb::DbLastFailure lastFailure_;  // thread-safe of its own
  std::size_t addCalls_ = 0;
  long failure_ = 0;
};

}  // namespace Korvufm
