// One current-alarm table in the host's database: one row per CSN, written
// with one upsert statement that each pooled connection keeps prepared, and
// kept within a row limit by deleting its oldest rows.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/AlmRecord.h"
#include "host/DbLastFailure.h"
#include "host/ResultCode.h"

class SAConnection;

namespace Korvufm {

// An alarm's columns as the table keeps them, copied from the record so that
// a row can be written after its caller has gone on with the record.
struct CurAlmRow {
  CurAlmRow(const AlmRecord_t& alarm, bool acked);

  long csn, groupId, alarmId, kind, level, cleared, neType, occurUtc, clearUtc;
  std::string neFdn, fdn, location, rootId, corrId;
  bool acked;
};

class CurAlmTable {
 public:
  static constexpr long kOk = 0;
  static constexpr long kFailed = ResultCode::kFailed;

  explicit CurAlmTable(std::string name);

  // Writes the rows in one transaction, creating the table when missing; a
  // CSN already stored is replaced, and of two rows of one CSN the later one
  // is kept. When the table would then hold more than the row limit, the same
  // transaction deletes its oldest rows down to nine tenths of the limit.
  // kOk, or kFailed with the failure traced at level 5, its traced text in
  // `failureText` and, when the database failed (opening it included), the
  // failure in `failure`.
  long write(const std::vector<CurAlmRow>& rows, std::string& failureText,
             std::optional<Korvufmdb::DbFailure>& failure);

  // The most rows the table keeps; 0 (the start) keeps every row. Rows that
  // other processes write are counted only when this one next ages the table.
  void setRowLimit(long rows);

  // Reads. A table that cannot be read (missing, no database) reads as empty;
  // the failure is traced at level 3 only, as an empty store is a normal answer.
  std::size_t rowCount() const;
  bool holds(long csn) const;
  bool isAcked(long csn) const;    // false when not stored
  std::vector<long> csns() const;  // ascending

  // Deletes every row (a missing table is left missing).
  void empty();

  const std::string& name() const { return name_; }

 private:
  long long readNumber(const std::string& sql) const;
  // Deletes the oldest rows when the table holds more than the limit; the
  // row count afterwards in rowsAtMost_. Under writeMutex_.
  void ageLocked(SAConnection& connection);
  // Delete up to `rows` rows, the oldest (or the lowest CSNs `where` picks)
  // first; the rows deleted.
  long long deleteOldestLocked(SAConnection& connection, long long rows);
  long long deleteLowestLocked(SAConnection& connection, const std::string& where, long long rows);

  const std::string name_;
  const std::string upsert_;
  std::mutex writeMutex_;      // one write at a time; guards the members below
  bool tableChecked_ = false;  // the table was created when missing
  long rowLimit_ = 0;
  // No fewer than the rows the table holds, so that it is counted only when
  // it may be over the limit; -1 when not known.
  long long rowsAtMost_ = -1;
};

}  // namespace Korvufm
