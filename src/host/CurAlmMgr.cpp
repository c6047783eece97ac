// The current-alarm store, one per table name: the checks on each batch, and
// the batch written at once or handed to the store's writer thread.
#include "host/CurAlmMgr.h"

#include <cstring>
#include <map>

#include "host/DBTools.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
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

// The record limit of the settings, which the correlation-ID table keeps too.
long configuredRowLimit() {
  long limit = CurAlmMgr::kDefaultRowLimit;
  (void)CKorvuSettingOP::instance()->getCurAlmMaxRecordNum(limit);  // unset: the default stays
  return limit;
}

}  // namespace

CurAlmMgr::CurAlmMgr(std::string table) : table_(std::move(table)) {
  table_.setRowLimit(configuredRowLimit());
}

namespace {

// The first text column of `row` holding a NUL byte, or null. PostgreSQL
// would store such a text cut at the NUL and SQLite whole: neither is kept.
const char* textWithNul(const CurAlmRow& row) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"NeFdn", &row.neFdn},   {"Fdn", &row.fdn},       {"Location", &row.location},
      {"RootId", &row.rootId}, {"CorrId", &row.corrId},
  };
  for (const auto& text : texts) {
    if (std::memchr(text.second->data(), '\0', text.second->size()) != nullptr) return text.first;
  }
  return nullptr;
}

}  // namespace

long CurAlmMgr::addRecords(const AlmList& alarms, const AlarmFilter& filter) {
  // The filter runs outside the lock: it may ask other services. The rows are
  // copies, as the caller goes on with the records while they wait.
  // The texts are checked on the copies, in the one pass over the records.
  std::vector<CurAlmRow> rows;
  rows.reserve(alarms.size());
  const CurAlmRow* withNul = nullptr;
  const char* nulField = nullptr;
  for (const AlmHandle& alarm : alarms) {
    if (!alarm) continue;
    rows.emplace_back(*alarm, filter.isMatch(*alarm));
    if (nulField == nullptr) nulField = textWithNul(rows.back());
    if (nulField != nullptr && withNul == nullptr) withNul = &rows.back();
  }
  std::lock_guard<std::mutex> guard(mutex_);
  ++addCalls_;
  if (failure_ != 0) return failure_;
  if (withNul != nullptr) {
    // The batch is written all or none, so one such text refuses all of it.
    FM_TRACE(5, 16, "CurAlmMgr::addRecords csn %d: %s holds a NUL byte, batch of %d not stored",
             static_cast<int>(withNul->csn), nulField, static_cast<int>(rows.size()));
    return ResultCode::kFailed;
  }
  if (writer_) {
    writer_->push(std::move(rows));
    return kAddOk;
  }
  std::string failureText;
  std::optional<Korvufmdb::DbFailure> failure;
  const long result = table_.write(rows, failureText, failure);
  if (failure) lastFailure_.record(std::move(*failure));
  return result;
}

void CurAlmMgr::setWriteBehind(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (on == (writer_ != nullptr)) return;
  if (on) {
    writer_ = std::make_unique<CurAlmWriter>(table_, queueBound_);
    return;
  }
  settleLocked();
  writer_.reset();
}

bool CurAlmMgr::writeBehind() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return writer_ != nullptr;
}

void CurAlmMgr::setQueueBound(std::size_t rows) {
  std::lock_guard<std::mutex> guard(mutex_);
  queueBound_ = rows;
  if (writer_) writer_->setBound(rows);
}

void CurAlmMgr::settleLocked(bool wait) const {
  if (!writer_) return;
  if (wait) writer_->waitWritten();
  std::string text;
  std::optional<Korvufmdb::DbFailure> cause;
  const long failure = writer_->takeFailure(text, cause);
  if (failure != 0 && writeFailure_ == 0) {
    writeFailure_ = failure;
    writeFailureText_ = std::move(text);
    // The writer thread met it; it is recorded as the failure flush reports.
    if (cause) lastFailure_.record(std::move(*cause));
  }
}

long CurAlmMgr::flush() { return takeFailure(true); }

long CurAlmMgr::pollFailure() { return takeFailure(false); }

long CurAlmMgr::takeFailure(bool wait) {
  long failure = kAddOk;
  std::string text;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    settleLocked(wait);
    failure = writeFailure_;
    text = std::move(writeFailureText_);
    writeFailure_ = 0;
    writeFailureText_.clear();
  }
  // The writer traced the failure on its own thread; a reader of this
  // thread's traces finds it here too.
  if (failure != kAddOk) FM_TRACE(5, 16, "CurAlmMgr::flush rows not stored: %s", text.c_str());
  return failure;
}

std::size_t CurAlmMgr::size() const {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    settleLocked();
  }
  return table_.rowCount();
}

bool CurAlmMgr::contains(long csn) const {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    settleLocked();
  }
  return table_.holds(csn);
}

bool CurAlmMgr::isAcked(long csn) const {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    settleLocked();
  }
  return table_.isAcked(csn);
}

std::vector<long> CurAlmMgr::csns() const {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    settleLocked();
  }
  return table_.csns();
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
  writer_.reset();
  table_.empty();
  table_.setRowLimit(configuredRowLimit());
  queueBound_ = kDefaultQueueBound;
  writeFailure_ = 0;
  writeFailureText_.clear();
  lastFailure_.clear();
  addCalls_ = 0;
  failure_ = 0;
}

}  // namespace Korvufm
