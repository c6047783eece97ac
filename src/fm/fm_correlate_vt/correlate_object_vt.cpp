// The fact's construction, copying and statics.
#include "fm/correlate_object_vt.h"

#include <cstdint>

#include "fm/correlate_engine.h"
#include "host/HostClock.h"
#include "host/LocationParser.h"

namespace Korvufm {

// Builds a correlation fact by copying the fields of an alarm record into its own members, then
// setting the working state that rules and actions change. The predicates mostly read these
// copies, so they don't go back to the record for them. Without an alarm the fact still gets its
// working state, delimiter and due time.
int CCorrelateObjectVt::iFlashProcess = 1;
int CCorrelateObjectVt::iRepeatProcess = 1;

ACE_Time_Value CCorrelateObjectVt::CurrentTime() {
  const std::int64_t millis = HostClock::instance().nowMillis();
  // Splits milliseconds into seconds and microseconds: 1234567 gives 1234 s and 567000 us.
  return ACE_Time_Value(static_cast<time_t>(millis / 1000), static_cast<suseconds_t>(millis % 1000 * 1000));
}

CCorrelateObjectVt::CCorrelateObjectVt(
    const FMSmartPoint<AlmRecord_t, FMSmartPointPoolLockStrategy<10>>& alarm, OperationCorrelation* pOperCorr,
    long lEngineId)
    : vecPhyVBInfo(kPhyVBCount), ptrAlarm(alarm), pOperCorr(pOperCorr), lEngineId(lEngineId) {
  // An empty handle is a caller's fault; the fact then carries blank copies
  // and settles nothing, instead of reading through the empty handle.
  if (ptrAlarm) {
    const AlmRecord_t& record = *ptrAlarm;
    lCsn = record.lCsn;
    cRecordKind = static_cast<char>(record.cRecordType);
    FDN = record.strFdn;
    NEType = record.lNeType;
    GroupID = record.getGroupId();
    NEFDN = record.strNeFdn;
    lDevCsn = record.lDevCsn;
    AlmId = record.lAlarmId;
    cRecFlag = record.cFlag;
    AlmLevel = record.cLevel;
    cCleared = record.cCleared;
    lOccurNeTime = record.getOccurNeTime();
    lOccurUtc = record.getOccurUtcTime();
    lOccurDst = record.getOccurDst();
    lClearNeTime = record.getClearNeTime();
    lClearUtc = record.getClearUtcTime();
    lClearDst = record.getClearDst();
    lRecExtra = record.lExtra;
    strRecExtra = record.strExtra;
    strExtendInfo = record.strLocation;
    strAppendInfo = record.getAddtionalText();
    // Must be set before strDelimiter is derived from it below.
    cDelimKind = static_cast<char>(record.getIntExtParam(1, 14));
  }
  Tag = 0;
  lState = 1;
  lAux = 0;
  cIsRoot = 0;
  cAux1 = 0;
  cAux2 = 0;
  Update = 0;
  strDelimiter = LocatonParser::delimiterOf(cDelimKind);  // the location parser's reading
  lAux2 = 0;
  // Marks each slot as not yet asked for, so GetPhyVBInfo queries the plug-in on a slot's first
  // use.
  vecPhyVBInfo.assign(kPhyVBCount, kPhyVBNotFetched);
  tvDueTime = CurrentTime();
}

// Takes the plug-in from engine 0, or none if there is no such engine. No alarm is attached, which
// is why MaskAlm and GetStrPropValue test ptrAlarm first.
CCorrelateObjectVt::CCorrelateObjectVt() : vecPhyVBInfo(kPhyVBCount, kPhyVBNotFetched), strDelimiter(", ") {
  CCorrelateEngine* engine0 = CCorrelateEngine::Instance(0);
  pOperCorr = engine0 ? engine0->GetCorrDllHandle() : nullptr;
  tvDueTime = CurrentTime();
}

// Memberwise copying also carries over the VB values fetched so far, and both facts then point to
// the same plug-in object.
CCorrelateObjectVt::CCorrelateObjectVt(const CCorrelateObjectVt& other) = default;
CCorrelateObjectVt& CCorrelateObjectVt::operator=(const CCorrelateObjectVt& other) = default;

}  // namespace Korvufm
