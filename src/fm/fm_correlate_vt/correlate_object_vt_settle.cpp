// Settlement: when the rule engine retires a fact, its tag decides what
// becomes of the alarm; the result (level, clear data, root ID) is written into
// the record and the record goes back to the FM server or is discarded.
// Runs on the engine's thread under its rule-engine lock; takes no lock itself.
#include <ace/OS_NS_stdio.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <new>
#include <utility>

#include "fm/correlate_object_vt.h"
#include "host/AlarmServices.h"
#include "host/CorrelateBuff.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

constexpr int kModule = 16;
constexpr int kLateModule = 88;
constexpr std::size_t kMaxRoots = 3;
constexpr std::int64_t kLateMillis = 3000;
constexpr std::size_t kLineSize = 1024;  // a settlement line holds at most 1023 characters
constexpr int kDiscardEvent = 10;        // what the clear matching is told of a discarded fault
constexpr int kPersistDiscarded = 6;

// Milliseconds since 1970 at full width: 32 bits wrap every 49.7 days, and a
// wrapped count would mark or miss a late retirement at random.
std::int64_t millisOf(const ACE_Time_Value& time) {
  return static_cast<std::int64_t>(time.sec()) * 1000 + time.usec() / 1000;
}

// Takes the alarm out of the engine buffer's set under correlation when the
// settlement ends, whichever way it ends. A failure of the buffer must not
// leave a destructor.
class CsnRelease {
 public:
  CsnRelease(long engineId, long csn) : engineId_(engineId), csn_(csn) {}
  ~CsnRelease() {
    try {
      if (CCorrelateBuff* buffer = CCorrelateBuff::Instance(engineId_)) buffer->DelCorrAlmCsn(csn_);
    } catch (...) {
    }
  }
  CsnRelease(const CsnRelease&) = delete;
  CsnRelease& operator=(const CsnRelease&) = delete;

 private:
  long engineId_;
  long csn_;
};

// A discarded alarm: a fault is reported to the clear matching, and handed
// back only when discarded alarms are persisted.
void discard(const AlmHandle& alarm) {
  FM_TRACE(3, kModule, "~CCorrelateObjectVt: discard !!!");
  if (alarm->cRecordType != ALM_KIND_FAULT) return;
  // Built in place and handed over: a third of the alarms may pass here.
  std::list<FMNameValue_t> entries(1);
  XRFMAlarmDefineUtil::CreateAlmMatchInfo(alarm, entries.front().name, entries.front().value);
  CFMClearMatchMgr::instance()->processEvent(kDiscardEvent, std::move(entries));
  if (CAlmPersistSettingMgr::Instance()->GetPersistStyle() != 0) {
    CAlmPersistSettingMgr::SetPersistFlag(alarm, kPersistDiscarded);
    CCorrelateBuff::AddOutRecords({alarm});
  }
}

void writeBack(const CCorrelateObjectVt& fact, AlmRecord_t& record) {
  record.cLevel = fact.AlmLevel;
  record.cCleared = fact.cCleared;
  record.setClearNeTime(static_cast<std::int32_t>(fact.lClearNeTime));
  record.setClearUtcTime(static_cast<std::int32_t>(fact.lClearUtc));
  record.setClearDst(static_cast<std::int32_t>(fact.lClearDst));
}

// An alarm that carries its own clear leaves as a fault followed by a clear
// record, so that the FM server sees both events.
void pass(const CCorrelateObjectVt& fact) {
  AlmList out{fact.ptrAlarm};
  if (fact.cCleared != 0) {
    std::unique_ptr<AlmRecord_t> clear(new (std::nothrow) AlmRecord_t);
    if (!clear) {
      errno = ENOMEM;
      return;
    }
    clear->cRecordType = ALM_KIND_CLEAR;
    clear->cCleared = 0;
    clear->lCsn = static_cast<std::int32_t>(fact.lCsn);
    clear->strFdn = fact.FDN;
    clear->strLocation = fact.strExtendInfo;
    clear->lAlarmId = static_cast<std::int32_t>(fact.AlmId);
    // Without it the clear would name group 0 and match no fault.
    clear->setGroupId(static_cast<std::int32_t>(fact.GroupID));
    clear->lDevCsn = static_cast<std::int32_t>(fact.lDevCsn);
    clear->strNeFdn = fact.NEFDN;
    clear->setOccurNeTime(static_cast<std::int32_t>(fact.lClearNeTime));
    clear->setOccurUtcTime(static_cast<std::int32_t>(fact.lClearUtc));
    clear->setOccurDst(static_cast<std::int32_t>(fact.lClearDst));
    clear->setClearNeTime(0);
    clear->setClearUtcTime(0);
    clear->setClearDst(0);
    clear->lMark = -2;

    AlmRecord_t& record = *fact.ptrAlarm;
    record.cCleared = 0;
    record.setClearNeTime(0);
    record.setClearUtcTime(0);
    record.setClearDst(0);

    AlmHandle clearHandle(clear.get());
    clear.release();  // the handle owns it now
    out.push_back(clearHandle);
  }
  CCorrelateBuff::AddOutRecords(std::move(out));
}

struct MergedRoots {
  std::set<long> roots;  // the working set
  std::string rootId;    // the text the record gets
};

// The record's old root IDs filled up with this pass's masking roots, at most
// kMaxRoots in all; `masks` is emptied.
MergedRoots mergeRootId(const std::string& oldRootId, std::set<long>& masks) {
  MergedRoots merged;
  if (oldRootId.empty()) {
    merged.roots.swap(masks);
    std::size_t taken = 0;
    for (long csn : merged.roots) {
      if (taken++ == kMaxRoots) break;
      if (!merged.rootId.empty()) merged.rootId += ',';
      merged.rootId += std::to_string(static_cast<int>(csn));
    }
    return merged;
  }
  String2LongSet(oldRootId, ",", merged.roots);
  while (merged.roots.size() > kMaxRoots) merged.roots.erase(std::prev(merged.roots.end()));
  if (merged.roots.size() + masks.size() > kMaxRoots) {
    std::string maskText;
    Set2String(masks, maskText);
    FM_TRACE(4, kModule, "~CCorrelateObjectVt, rootid(%s) + masks(%s) size is bigger than %d",
             oldRootId.c_str(), maskText.c_str(), static_cast<int>(kMaxRoots));
  }
  for (long csn : masks) {
    if (merged.roots.size() >= kMaxRoots) break;
    merged.roots.insert(csn);
  }
  masks.clear();
  Set2String(merged.roots, merged.rootId);
  FM_TRACE(3, kModule, "~CCorrelateObjectVt, strRootID(%s) + rootid(%s)", oldRootId.c_str(),
           merged.rootId.c_str());
  return merged;
}

// A masked alarm names its roots in its root ID; a masked clear record goes
// back as it is.
void masked(CCorrelateObjectVt& fact, CFMLongTrace& longTrace) {
  AlmRecord_t& record = *fact.ptrAlarm;
  if (record.cRecordType == ALM_KIND_CLEAR) {
    FM_TRACE(3, kModule, "~CCorrelateObjectVt, retract cleared alarm, NEFDN:%s, devcsn:%ld",
             record.strNeFdn.c_str(), static_cast<long>(record.lDevCsn));
    CCorrelateBuff::AddOutRecords({fact.ptrAlarm});
    return;
  }
  const std::string oldRootId = record.getRootId();
  const MergedRoots merged = mergeRootId(oldRootId, fact.setMaskCsn);
  record.setRootId(merged.rootId);
  // The root set is spelled out for the long trace alone.
  if (longTrace.willWrite()) {
    std::string rootsText;
    Set2String(merged.roots, rootsText);
    longTrace.append(rootsText, "#");
  }
  CCorrelateBuff::AddOutRecords({fact.ptrAlarm});
}

}  // namespace

CCorrelateObjectVt::~CCorrelateObjectVt() {
  if (!ptrAlarm) {
    // Default-built: no record to settle, no CSN under correlation.
    FM_TRACE(2, kModule, "~CCorrelateObjectVt: no alarm, nothing to settle");
    return;
  }
  try {
    AlmRecord_t& record = *ptrAlarm;
    const ACE_Time_Value now = CurrentTime();
    const std::int64_t nowMillis = millisOf(now);

    CFMLongTrace longTrace("VT@");
    // Every alarm passes here: the line is formatted only when the long trace is written.
    if (longTrace.willWrite()) {
      char line[kLineSize];
      ACE_OS::snprintf(line, sizeof line, "%d~:%d/%d/%d/%d/%d/%d/%d/%d/%s;%ld", static_cast<int>(lEngineId),
                       static_cast<int>(record.lCsn), static_cast<int>(record.getGroupId()),
                       static_cast<int>(record.getAlarmId()), static_cast<int>(record.lDevCsn),
                       static_cast<int>(Tag), static_cast<int>(record.cLevel), static_cast<int>(AlmLevel),
                       static_cast<int>(record.lState), record.getAlmCorrId().c_str(),
                       static_cast<long>(nowMillis));
      longTrace.append(line, ";");
    }

    if (millisOf(tvDueTime) + kLateMillis <= nowMillis) {
      longTrace.append("big2cost", ";");
      FM_TRACE(3, kLateModule, "%d~:%d big2cost Csn(%ld)", static_cast<int>(lEngineId),
               static_cast<int>(nowMillis), static_cast<long>(record.lCsn));
    }

    // Declared after the long trace, so the CSN is released before the trace closes.
    const CsnRelease release(lEngineId, record.lCsn);

    if (Tag == 2) {
      discard(ptrAlarm);
      return;
    }
    writeBack(*this, record);
    if (Tag == 0) {
      pass(*this);
    } else if (Tag == 1) {
      masked(*this, longTrace);
    } else {
      FM_TRACE(5, kModule, "~CCorrelateObjectVt: bad tag value %d", static_cast<int>(Tag));
    }
  } catch (const std::exception& e) {
    // A destructor must not throw; what is left of the settlement is lost.
    FM_TRACE(5, kModule, "~CCorrelateObjectVt: settlement failed: %s", e.what());
  } catch (...) {
    FM_TRACE(5, kModule, "~CCorrelateObjectVt: settlement failed");
  }
}

}  // namespace Korvufm
