// The correlation actions of a fact: masking a child under this root (at
// most 3 roots per alarm), discarding or pairing, raising the level, asking
// the plug-in. Run on the engine's thread under its rule-engine lock.
#include <set>
#include <string>

#include "fm/correlate_object_vt.h"
#include "fm/process_alarm_corr_id.h"
#include "host/AlarmServices.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

constexpr std::size_t kMaxRoots = 3;

}  // namespace

bool CCorrelateObjectVt::MaskAlm(CCorrelateObjectVt& child) {
  if (child.cRecordKind == ALM_KIND_CLEAR) return false;
  if (!ptrAlarm || !child.ptrAlarm)
    return false;  // a default-built fact has no alarm to mask or be masked by
  const std::string oldRootId = child.ptrAlarm->getRootId();
  std::size_t count = 0;
  if (!oldRootId.empty()) {
    std::set<long> roots;
    String2LongSet(oldRootId, ",", roots);
    if (roots.size() >= kMaxRoots) {
      FM_TRACE(3, 16, "MaskAlm,over (%d),set2str:%s", static_cast<int>(kMaxRoots), oldRootId.c_str());
      return false;
    }
    for (long csn : child.setMaskCsn) {
      if (roots.size() < kMaxRoots) roots.insert(csn);
    }
    if (roots.count(lCsn)) {
      std::string text;
      Set2String(roots, text);
      FM_TRACE(3, 16, "MaskAlm,Csn(%d) Repeat in set2str:%s", static_cast<int>(lCsn), text.c_str());
      return false;
    }
    count = roots.size();
  } else {
    count = child.setMaskCsn.size();
  }
  if (count >= kMaxRoots) return false;

  child.Tag = 1;
  child.setMaskCsn.insert(lCsn);
  cIsRoot = 1;
  setCorrelativeFlag(ptrAlarm, child.ptrAlarm);
  CProcessAlmCorrIdMgr::Instance()->processCorrId(ptrAlarm, child.ptrAlarm);
  return true;
}

bool CCorrelateObjectVt::BrotherAlm(CCorrelateObjectVt& other, long lType) {
  switch (lType) {
    case 1:
      Tag = 2;
      break;
    case 2:
      other.Tag = 2;
      break;
    case 3:
      Tag = 2;
      other.Tag = 2;
      break;
    default:
      if (ptrAlarm && other.ptrAlarm)
        CProcessAlmCorrIdMgr::Instance()->processCorrId(ptrAlarm, other.ptrAlarm);
      break;
  }
  return true;
}

bool CCorrelateObjectVt::RaiseLevel() {
  if (static_cast<signed char>(AlmLevel) >
      static_cast<signed char>(CRecStringMap::Instance()->getAlmLevelMin())) {
    --AlmLevel;
  }
  return true;
}

bool CCorrelateObjectVt::IsOperationCorrelation(CCorrelateObjectVt& other, long lType) {
  if (!pOperCorr) return false;
  for (CCorrelateObjectVt* fact : {this, &other}) {
    if (fact->lLogicalVBNum != 0) continue;
    fact->stOperInfo.lGroupID = fact->GroupID;
    fact->stOperInfo.lAlmId = fact->AlmId;
    fact->stOperInfo.strFDN = fact->FDN;
    std::vector<std::string> values;
    fact->GetLogicalVBInfos(values);
  }
  return pOperCorr->CheckOperationCorrelation(stOperInfo, other.stOperInfo, lType);
}

}  // namespace Korvufm
