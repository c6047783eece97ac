// The FM server's current-alarm store: the alarms now standing, one per CSN,
// each marked acknowledged when the filter given with it says so. Each batch
// is written to the store's table in the host's database (one row per CSN, a
// CSN already stored is replaced); memory keeps each CSN's acknowledgement
// for watching, not the record, which lives in the table.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/AlmRecord.h"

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

  // The store of one table, created on first use.
  static CurAlmMgr* instance(const std::string& table);

  // Adds the alarms (a CSN already stored is replaced); an alarm the filter
  // matches is acknowledged at once. Null handles are skipped. kAddOk; 33002
  // when the table could not be written or a stored text holds a NUL byte, or
  // the failure set with setAddFailure (then nothing is stored, in the table
  // or in memory).
  long addRecords(const AlmList& alarms, const AlarmFilter& filter);

  // Watching.
  std::size_t size() const;
  bool contains(long csn) const;
  bool isAcked(long csn) const;
  std::vector<long> csns() const;  // ascending
  std::size_t addCalls() const;
  const std::string& table() const { return table_; }

  // Steering: a nonzero code makes addRecords fail with it; 0 restores.
  void setAddFailure(long code);
  // Empties this store, clears the counters and the failure.
  void reset();

  CurAlmMgr(const CurAlmMgr&) = delete;
  CurAlmMgr& operator=(const CurAlmMgr&) = delete;

 private:
  explicit CurAlmMgr(std::string table) : table_(std::move(table)) {}
  friend struct std::default_delete<CurAlmMgr>;
  ~CurAlmMgr() = default;

  struct Entry {
    AlmHandle alarm;
    bool acked = false;
  };
  // Writes the entries in one transaction; kAddOk or 33002.
  long writeRows(const std::vector<Entry>& entries);

  const std::string table_;
  mutable std::mutex mutex_;  // guards every member below
  std::map<long, bool> acked_;  // CSN -> acknowledged
  std::size_t addCalls_ = 0;
  long failure_ = 0;
  bool tableChecked_ = false;  // the table was created when missing
};

}  // namespace Korvufm
