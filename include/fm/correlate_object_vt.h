// The fact that stands for one alarm inside an engine's rule engine: copies of
// the alarm's fields that rule conditions test, the working state that rules
// and actions change, and the alarm handle that settlement hands back.
//
// A fact is touched only by the thread that holds its engine's rule-engine
// lock; it takes no lock of its own. The members are public because rule text
// (through the class registration) and the actions of other facts reach them.
#pragma once

#include <ace/Time_Value.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "fm/operation_correlation.h"
#include "host/AlmRecord.h"

namespace Korvufm {

class CCorrelateObjectVt {
 public:
  // Physical VB cache: entries per fact, and the mark of an entry not fetched yet.
  static constexpr std::size_t kPhyVBCount = 8;
  static constexpr long kPhyVBNotFetched = -999999;

  // The fact of one alarm of engine `lEngineId`; `pOperCorr` may be null.
  CCorrelateObjectVt(const FMSmartPoint<AlmRecord_t, FMSmartPointPoolLockStrategy<10>>& alarm,
                     OperationCorrelation* pOperCorr, long lEngineId);
  // A fact without an alarm, with engine 0's plug-in (creating engine 0 if need be).
  CCorrelateObjectVt();
  // Member by member; a copy shares the alarm record.
  CCorrelateObjectVt(const CCorrelateObjectVt& other);
  CCorrelateObjectVt& operator=(const CCorrelateObjectVt& other);
  // Settles the alarm (level, clear data, root ID; output or discard), then
  // releases the members. A fact without an alarm settles nothing.
  ~CCorrelateObjectVt();

  // Part of the class's exported face; the library itself does not use them.
  static int iFlashProcess;
  static int iRepeatProcess;

  // Parses the logical VB values if they are not parsed yet.
  void GetLogicalVBInfo();

  // Match predicates (what rule conditions call).
  bool MatchNEFDN(const std::string& x) const;
  bool UnMatchNEFDN(const std::string& x) const;
  bool MatchFDN(const std::string& x) const;
  bool UnMatchFDN(const std::string& x) const;
  bool NestedFDN(const std::string& x) const;
  bool NestedNEFDN(const std::string& x) const;
  bool MatchLocationEx(const std::string& other, char otherDelimKind, const std::string& pattern,
                       const std::string& otherPattern) const;
  bool MatchLocationEx(const std::string& other, CCorrelateObjectVt& otherFact, const std::string& pattern,
                       const std::string& otherPattern) const;
  bool UnMatchLocationEx(const std::string& other, CCorrelateObjectVt& otherFact, const std::string& pattern,
                         const std::string& otherPattern) const;
  // The constant form the rule generator writes for "no match" against a value.
  bool UnMatchLocationEx(const std::string& other, char otherDelimKind, const std::string& pattern,
                         const std::string& otherPattern) const;
  bool MatchLocation(const std::string& other, const std::string& pattern,
                     const std::string& otherPattern) const;
  bool UnMatchLocation(const std::string& other, const std::string& pattern,
                       const std::string& otherPattern) const;
  bool MatchAppendInfoEx(const std::string& other, char otherDelimKind, const std::string& pattern,
                         const std::string& otherPattern) const;
  bool MatchAppendInfoEx(const std::string& other, CCorrelateObjectVt& otherFact, const std::string& pattern,
                         const std::string& otherPattern) const;
  bool UnMatchAppendInfoEx(const std::string& other, CCorrelateObjectVt& otherFact,
                           const std::string& pattern, const std::string& otherPattern) const;
  bool UnMatchAppendInfoEx(const std::string& other, char otherDelimKind, const std::string& pattern,
                           const std::string& otherPattern) const;
  bool MatchAppendInfo(const std::string& other, const std::string& pattern,
                       const std::string& otherPattern) const;
  bool UnMatchAppendInfo(const std::string& other, const std::string& pattern,
                         const std::string& otherPattern) const;
  bool OccurTimeEqual(long lTimeType, long lTime) const;
  bool OccurTimeNotEqual(long lTimeType, long lTime) const;
  bool OccurTimeLess(long lTimeType, long lTime) const;
  bool OccurTimeGreater(long lTimeType, long lTime) const;
  bool SubString(const std::string& text, const std::string& part);
  bool MatchVBInfo(const std::string& a, const std::string& b);
  int GetPhyVBInfo(unsigned int nIndex);
  bool MatchLogicalVBInfo(long lType, long nIndex, const std::string& value);
  bool MatchTwoObjLogicalVBInfo(long lType, long nIndex1, CCorrelateObjectVt& other, long nIndex2);
  bool MatchStrExtField(long lType, const std::string& field, CCorrelateObjectVt& other,
                        const std::string& otherField, const std::string& pattern,
                        const std::string& otherPattern);
  bool UnMatchStrExtField(long lType, const std::string& field, CCorrelateObjectVt& other,
                          const std::string& otherField, const std::string& pattern,
                          const std::string& otherPattern);

  // Correlation actions (what rule actions call).
  bool MaskAlm(CCorrelateObjectVt& child);
  bool BrotherAlm(CCorrelateObjectVt& other, long lType);
  bool RaiseLevel();
  bool IsOperationCorrelation(CCorrelateObjectVt& other, long lType);

  // In this order; signed 32-bit values are `long`.
  std::vector<long> vecPhyVBInfo;  // physical VB cache: kPhyVBNotFetched, -1 = plug-in failed, or the value
  long lLogicalVBNum = 0;          // logical VB values parsed; 0 also means not parsed yet
  long lCsn = 0;
  char cRecordKind = 1;  // 1 raised fault, 2 clear record
  std::string FDN;
  long NEType = 0;
  long GroupID = 0;
  std::string NEFDN;
  long lDevCsn = 0;
  long AlmId = 0;
  char cRecFlag = 0;          // carried, never interpreted
  char AlmLevel = 0;          // smaller is more severe; written back at settlement
  char cCleared = 0;          // nonzero: the record carries its own clear
  OperCorrInfo_t stOperInfo;  // what the operation-correlation plug-in is shown
  long lOccurNeTime = 0;
  long lOccurUtc = 0;
  long lOccurDst = 0;
  long lClearNeTime = 0;
  long lClearUtc = 0;
  long lClearDst = 0;
  long lRecExtra = 0;         // carried, never interpreted
  std::string strRecExtra;    // carried, never interpreted
  std::string strExtendInfo;  // location: key=value pairs separated by strDelimiter
  std::string strAppendInfo;  // additional text, the same form
  char Tag = 0;               // settlement: 0 pass on, 1 masked, 2 discard
  long lState = 0;            // 1 built from an alarm, 0 default-built
  long lAux = 0;
  char cIsRoot = 0;  // 1 once this fact masked another
  char cAux1 = 0;
  char cAux2 = 0;
  char Update = 0;           // set by rule text with a new AlmLevel
  char cDelimKind = 0;       // location delimiter kind of the record
  std::string strDelimiter;  // " " for kind 1, "-" for kind 2, ", " otherwise
  FMSmartPoint<AlmRecord_t, FMSmartPointPoolLockStrategy<10>> ptrAlarm;  // empty only when default-built
  std::set<long> setMaskCsn;  // CSNs of the roots that masked this fact, at most 3
  long lAux2 = 0;
  OperationCorrelation* pOperCorr = nullptr;
  long lEngineId = 0;        // selects the engine's buffer at settlement
  ACE_Time_Value tvDueTime;  // when the fact is due to retire (construction time + lifetime)

 private:
  // The host clock's time: replays and tests run on its manual clock.
  static ACE_Time_Value CurrentTime();
  bool GetLogicalVBInfos(std::vector<std::string>& values);
  bool CheckStrExtArgsValid(long lType, const std::string& field, CCorrelateObjectVt& other,
                            const std::string& otherField, const std::string& pattern,
                            const std::string& otherPattern, std::string& value, std::string& otherValue);
  int GetStrPropValue(const CCorrelateObjectVt& fact, const std::string& field, const std::string& pattern,
                      std::string& value) const;
  bool CheckStrExtRelation(long lType, const std::string& value, const std::string& otherValue) const;
};

// Describes CCorrelateObjectVt to the rule engine (fields, predicates,
// actions), once per process; safe to call from any thread, any number of times.
void registerCorrelateObjectClass();

}  // namespace Korvufm
