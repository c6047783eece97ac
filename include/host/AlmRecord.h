// The FM server's alarm record and its counted handle. Records are shared
// between the FM server's lists and the correlation engines' facts through
// FMSmartPoint handles; the last handle released deletes the record, or
// gives it back to the home it came from (a pool that reuses records).
//
// Threads: a handle's count is atomic, so handles to one record may be
// copied and released on any threads at once. The record itself has no lock:
// it is written by whoever holds it in turn, the FM server before
// handleAlarm(FuncType::kAlarms, ...), the engine until it hands the record back
// (CCorrelateBuff::AddOutRecords), then the FM server again.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <string>
#include <utility>

namespace Korvufm {

// Record kinds (the record's first field).
enum : std::int8_t {
  ALM_KIND_FAULT = 1,  // a raised fault
  ALM_KIND_CLEAR = 2,  // a clear record
  ALM_KIND_EVENT = 3,  // never analysable
  ALM_KIND_9 = 9,      // never correlated
  ALM_KIND_20 = 20,    // never correlated
};

// One alarm: what the FM server received, and what correlation wrote into it
// (level, root ID, correlation ID, the correlative flag). No lock of its own.
struct AlmRecord_t {
  std::int8_t cRecordType = ALM_KIND_FAULT;  // record kind
  char cFlag = 0;                            // auxiliary flag byte, carried
  char cLevel = 4;                           // alarm level; smaller is more severe
  char cCleared = 0;                         // nonzero: the record carries its own clear
  std::int32_t lCsn = 0;                     // serial number: the alarm's identity
  std::int32_t lDevCsn = 0;                  // serial number the device gave it
  std::int32_t lAlarmId = 0;                 // alarm ID within its group
  std::int32_t lMark = 0;                    // marker value (-2 on a clear record made at settlement)
  std::int32_t lState = 0;                   // state value
  std::int32_t lNeType = 0;                  // type of the network element
  std::int32_t lExtra = 0;                   // auxiliary number, carried
  std::string strNeFdn;                      // distinguished name of the network element
  std::string strFdn;                        // distinguished name of the object in alarm
  std::string strLocation;                   // location: key=value pairs
  std::string strExtra;                      // auxiliary text, carried

  AlmRecord_t() = default;

  // Every field back to a new record's, the texts keeping their capacity: a
  // record reused for another alarm then allocates nothing for texts that fit.
  void reset() {
    cRecordType = ALM_KIND_FAULT;
    cFlag = 0;
    cLevel = 4;
    cCleared = 0;
    lCsn = lDevCsn = lAlarmId = lMark = lState = lNeType = lExtra = 0;
    lGroupId = lAckOperator = lArrivedUtc = 0;
    lOccurNe = lOccurUtc = lOccurDst = 0;
    lClearNe = lClearUtc = lClearDst = 0;
    for (std::string* text : {&strNeFdn, &strFdn, &strLocation, &strExtra, &strAdditionalText, &strRootId,
                              &strCorrId, &strAckUser})
      text->clear();
    intExt.clear();
    strExt.clear();
    bCorrelative = false;
    lPersistFlag = 0;
    lProductGroupId = 0;
  }

  std::int32_t getGroupId() const { return lGroupId; }
  void setGroupId(std::int32_t v) { lGroupId = v; }
  std::int32_t getAlarmId() const { return lAlarmId; }
  std::int32_t getLogId() const { return lCsn; }  // the CSN

  // Between ClassifyAlarms and AssertObj the analysis period travels here.
  std::int32_t getAckOperator() const { return lAckOperator; }
  void setAckOperator(std::int32_t v) { lAckOperator = v; }

  std::int32_t getArrivedUtcTime() const { return lArrivedUtc; }
  void setArrivedUtcTime(std::int32_t v) { lArrivedUtc = v; }

  std::int32_t getOccurNeTime() const { return lOccurNe; }
  std::int32_t getOccurUtcTime() const { return lOccurUtc; }
  std::int32_t getOccurDst() const { return lOccurDst; }
  void setOccurNeTime(std::int32_t v) { lOccurNe = v; }
  void setOccurUtcTime(std::int32_t v) { lOccurUtc = v; }
  void setOccurDst(std::int32_t v) { lOccurDst = v; }
  std::int32_t getClearNeTime() const { return lClearNe; }
  std::int32_t getClearUtcTime() const { return lClearUtc; }
  std::int32_t getClearDst() const { return lClearDst; }
  void setClearNeTime(std::int32_t v) { lClearNe = v; }
  void setClearUtcTime(std::int32_t v) { lClearUtc = v; }
  void setClearDst(std::int32_t v) { lClearDst = v; }

  const std::string& getAddtionalText() const { return strAdditionalText; }
  void setAddtionalText(const std::string& v) { strAdditionalText = v; }
  const std::string& getLocation() const { return strLocation; }
  void setLocation(const std::string& v) { strLocation = v; }

  // Extension parameters, addressed by (group, index): (1, 14) is the
  // location delimiter kind. A parameter never set reads 0 or "".
  std::int32_t getIntExtParam(int group, int index) const {
    auto it = intExt.find({group, index});
    return it == intExt.end() ? 0 : it->second;
  }
  void setIntExtParam(int group, int index, std::int32_t v) { intExt[{group, index}] = v; }
  std::string getStrExtParam(int group, int index) const {
    auto it = strExt.find({group, index});
    return it == strExt.end() ? std::string() : it->second;
  }
  void setStrExtParam(int group, int index, const std::string& v) { strExt[{group, index}] = v; }

  // Root ID: up to three root CSNs, comma-separated, ascending.
  const std::string& getRootId() const { return strRootId; }
  void setRootId(const std::string& v) { strRootId = v; }
  // Correlation ID: CSNs each preceded by "&", closed by "&". Empty, or the
  // pairs a mask wrote ("&1&2&"), until handleAlarm(FuncType::kCorrIds, ...)
  // gives it its final form: "&csn&" for an alarm standing alone, else the
  // group's representatives.
  const std::string& getAlmCorrId() const { return strCorrId; }
  void setAlmCorrId(const std::string& v) { strCorrId = v; }
  void setAlmCorrId(std::string&& v) { strCorrId = std::move(v); }

  // Set by setCorrelativeFlag on both alarms of a successful mask.
  bool isCorrelative() const { return bCorrelative; }
  void setCorrelative(bool v) { bCorrelative = v; }
  // Persistence flag of the alarm persistence service (0: none).
  std::int32_t getPersistFlag() const { return lPersistFlag; }
  void setPersistFlag(std::int32_t v) { lPersistFlag = v; }
  // Group ID of the product's alarm grouping (function type 100).
  std::int32_t getProductGroupId() const { return lProductGroupId; }
  void setProductGroupId(std::int32_t v) { lProductGroupId = v; }
  const std::string& getAckUser() const { return strAckUser; }
  void setAckUser(const std::string& v) { strAckUser = v; }

 private:
  std::int32_t lGroupId = 0;
  std::int32_t lAckOperator = 0;
  std::int32_t lArrivedUtc = 0;
  std::int32_t lOccurNe = 0, lOccurUtc = 0, lOccurDst = 0;
  std::int32_t lClearNe = 0, lClearUtc = 0, lClearDst = 0;
  std::string strAdditionalText;
  std::map<std::pair<int, int>, std::int32_t> intExt;
  std::map<std::pair<int, int>, std::string> strExt;
  std::string strRootId;
  std::string strCorrId;
  bool bCorrelative = false;
  std::int32_t lPersistFlag = 0;
  std::int32_t lProductGroupId = 0;
  std::string strAckUser;
};

// The handle's counting strategy: N pooled locks handed out in turn. The
// count itself is atomic, which is what the pool of locks guards in the FM
// server; the name is kept so that code written against it reads the same.
template <int N>
struct FMSmartPointPoolLockStrategy {
  static constexpr int kPoolSize = N;
};

template <class T>
struct FMSmartNode;

// Where the last handle of a record that came from a pool gives it back
// instead of deleting it. giveBack runs on whichever thread releases that
// handle, after every other holder's release: the record is the home's again.
template <class T>
class FMSmartHome {
 public:
  virtual void giveBack(FMSmartNode<T>* node) noexcept = 0;

 protected:
  ~FMSmartHome() = default;
};

// A record with its count, and the home it goes back to (null: none).
template <class T>
struct FMSmartNode {
  T* object;
  std::atomic<long> count;
  FMSmartHome<T>* home;
};

// A counted reference to a record: copying adds one, the last release deletes
// it (or gives it back to its home).
template <class T, class LockStrategy>
class FMSmartPoint {
 public:
  using Node = FMSmartNode<T>;

  FMSmartPoint() = default;
  explicit FMSmartPoint(T* object) : node_(object ? new Node{object, {1}, nullptr} : nullptr) {}
  // The one handle of a node its home hands out, its count set to 1 already.
  static FMSmartPoint adopt(Node* node) {
    FMSmartPoint handle;
    handle.node_ = node;
    return handle;
  }
  FMSmartPoint(const FMSmartPoint& other) : node_(other.node_) {
    if (node_) node_->count.fetch_add(1, std::memory_order_relaxed);
  }
  FMSmartPoint(FMSmartPoint&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  FMSmartPoint& operator=(FMSmartPoint other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~FMSmartPoint() { release(); }

  // The record, or null for an empty handle; valid while this handle holds it.
  T* get() const { return node_ ? node_->object : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  bool isNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  // Handles holding the record now (0 for an empty one): a hint, since other
  // threads may copy or release theirs meanwhile.
  long useCount() const { return node_ ? node_->count.load(std::memory_order_acquire) : 0; }
  // Equal when both hold the same record (or both are empty).
  bool operator==(const FMSmartPoint& o) const { return node_ == o.node_; }
  bool operator!=(const FMSmartPoint& o) const { return node_ != o.node_; }

 private:
  void release() {
    if (node_ && node_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (node_->home) {
        node_->home->giveBack(node_);
      } else {
        delete node_->object;
        delete node_;
      }
    }
    node_ = nullptr;
  }
  Node* node_ = nullptr;
};

using AlmHandle = FMSmartPoint<AlmRecord_t, FMSmartPointPoolLockStrategy<10>>;
using AlmList = std::list<AlmHandle>;

// A new record in a new handle, the handle's only reference.
inline AlmHandle makeAlarm() { return AlmHandle(new AlmRecord_t); }

}  // namespace Korvufm
