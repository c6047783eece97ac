// The match predicates of a fact: FDN, location and additional text,
// occurrence time, physical and logical VB values, string extension fields.
// Run on the engine's thread under its rule-engine lock; the VB predicates
// fill the fact's caches on first use.
#include <string>
#include <vector>

#include "fm/correlate_engine.h"
#include "fm/correlate_object_vt.h"
#include "host/AlarmValidCheck.h"
#include "host/LocationParser.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

// An empty part is found at position 0 of every text, so it counts as contained. The containment
// types of the logical VB and extension field predicates below inherit this.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value of `pattern` in `own` (read with `ownKind`) equals the value of
// `otherPattern` in `other` (read with `otherKind`); false when either is missing.
bool pairValuesEqual(const std::string& own, char ownKind, const std::string& pattern,
                     const std::string& other, char otherKind, const std::string& otherPattern) {
  const LocatonParser* parser = LocationParserMgr::instance()->getParser();
  std::string value, otherValue;
  // A missing value ends in false instead of two empty strings comparing equal. The UnMatch forms
  // built on this by plain negation therefore hold when either value is missing.
  if (!parser->parse(own, pattern, value, ownKind)) return false;
  if (!parser->parse(other, otherPattern, otherValue, otherKind)) return false;
  return value == otherValue;
}

// Whether logical VB value `index` of `fact` is there. The plug-in is handed
// the list (IsOperationCorrelation) and may change it, so the count parsed
// alone does not bound the index.
bool hasLogicalVB(const CCorrelateObjectVt& fact, long index) {
  // Both bounds are needed. With 3 values parsed and the list since cut to 2, index 2 passes the
  // count but fails the size; with the list grown to 5, index 3 is still refused by the count. The
  // sign is tested before the cast to an unsigned type.
  return index >= 0 && index < fact.lLogicalVBNum &&
         static_cast<std::size_t>(index) < fact.stOperInfo.vecLogicalVB.size();
}

}  // namespace

// This has to stay an exact comparison: the class description declares it an equality on NEFDN, so
// the engine may answer it from an index without calling it. The same holds for MatchFDN and FDN.
bool CCorrelateObjectVt::MatchNEFDN(const std::string& x) const { return NEFDN == x; }
bool CCorrelateObjectVt::UnMatchNEFDN(const std::string& x) const { return NEFDN != x; }
bool CCorrelateObjectVt::MatchFDN(const std::string& x) const { return FDN == x; }
bool CCorrelateObjectVt::UnMatchFDN(const std::string& x) const { return FDN != x; }

bool CCorrelateObjectVt::NestedFDN(const std::string& x) const {
  // Asked in both directions, so the answer does not depend on which of the two is the ancestor.
  // The engine joins facts for this predicate on the FDN's first component, so a pair with
  // different first components must not be accepted here, or the join would miss it.
  return CAlmValidCheck::isFdnParent(FDN, x, true) || CAlmValidCheck::isFdnParent(x, FDN, true);
}

// Rules written against it have always been answered on FDN, so it stays so.
bool CCorrelateObjectVt::NestedNEFDN(const std::string& x) const { return NestedFDN(x); }

// Each text is read with its own delimiter kind: this fact's strExtendInfo with cDelimKind, the
// other text with the kind passed in.
bool CCorrelateObjectVt::MatchLocationEx(const std::string& other, char otherDelimKind,
                                         const std::string& pattern, const std::string& otherPattern) const {
  return pairValuesEqual(strExtendInfo, cDelimKind, pattern, other, otherDelimKind, otherPattern);
}

// Only the delimiter kind is taken from otherFact. The text compared is the one the rule passes in
// `other`, which is not checked to be a field of that fact.
bool CCorrelateObjectVt::MatchLocationEx(const std::string& other, CCorrelateObjectVt& otherFact,
                                         const std::string& pattern, const std::string& otherPattern) const {
  return MatchLocationEx(other, otherFact.cDelimKind, pattern, otherPattern);
}

bool CCorrelateObjectVt::UnMatchLocationEx(const std::string& other, CCorrelateObjectVt& otherFact,
                                           const std::string& pattern,
                                           const std::string& otherPattern) const {
  return !MatchLocationEx(other, otherFact.cDelimKind, pattern, otherPattern);
}

bool CCorrelateObjectVt::UnMatchLocationEx(const std::string& other, char otherDelimKind,
                                           const std::string& pattern,
                                           const std::string& otherPattern) const {
  return !MatchLocationEx(other, otherDelimKind, pattern, otherPattern);
}

// Reads both texts with this fact's delimiter kind. A text delimited in another way needs the Ex
// form, which takes the kind or the fact it comes from.
bool CCorrelateObjectVt::MatchLocation(const std::string& other, const std::string& pattern,
                                       const std::string& otherPattern) const {
  return MatchLocationEx(other, cDelimKind, pattern, otherPattern);
}

bool CCorrelateObjectVt::UnMatchLocation(const std::string& other, const std::string& pattern,
                                         const std::string& otherPattern) const {
  return !MatchLocation(other, pattern, otherPattern);
}

// The counterpart of MatchLocationEx on strAppendInfo; the overloads and negations that follow are
// layered in the same way.
bool CCorrelateObjectVt::MatchAppendInfoEx(const std::string& other, char otherDelimKind,
                                           const std::string& pattern,
                                           const std::string& otherPattern) const {
  return pairValuesEqual(strAppendInfo, cDelimKind, pattern, other, otherDelimKind, otherPattern);
}

bool CCorrelateObjectVt::MatchAppendInfoEx(const std::string& other, CCorrelateObjectVt& otherFact,
                                           const std::string& pattern,
                                           const std::string& otherPattern) const {
  return MatchAppendInfoEx(other, otherFact.cDelimKind, pattern, otherPattern);
}

bool CCorrelateObjectVt::UnMatchAppendInfoEx(const std::string& other, CCorrelateObjectVt& otherFact,
                                             const std::string& pattern,
                                             const std::string& otherPattern) const {
  return !MatchAppendInfoEx(other, otherFact.cDelimKind, pattern, otherPattern);
}

bool CCorrelateObjectVt::UnMatchAppendInfoEx(const std::string& other, char otherDelimKind,
                                             const std::string& pattern,
                                             const std::string& otherPattern) const {
  return !MatchAppendInfoEx(other, otherDelimKind, pattern, otherPattern);
}

bool CCorrelateObjectVt::MatchAppendInfo(const std::string& other, const std::string& pattern,
                                         const std::string& otherPattern) const {
  return MatchAppendInfoEx(other, cDelimKind, pattern, otherPattern);
}

bool CCorrelateObjectVt::UnMatchAppendInfo(const std::string& other, const std::string& pattern,
                                           const std::string& otherPattern) const {
  return !MatchAppendInfo(other, pattern, otherPattern);
}

// Time kind 2 is the element's own time; every other kind is UTC.
bool CCorrelateObjectVt::OccurTimeEqual(long lTimeType, long lTime) const {
  return (lTimeType == 2 ? lOccurNeTime : lOccurUtc) == lTime;
}

bool CCorrelateObjectVt::OccurTimeNotEqual(long lTimeType, long lTime) const {
  return !OccurTimeEqual(lTimeType, lTime);
}

bool CCorrelateObjectVt::OccurTimeLess(long lTimeType, long lTime) const {
  return (lTimeType == 2 ? lOccurNeTime : lOccurUtc) < lTime;
}

bool CCorrelateObjectVt::OccurTimeGreater(long lTimeType, long lTime) const {
  // Greater is what is neither less nor equal, with the same time kind passed to both tests. For a
  // fact at 100, lTime 90 gives true, while lTime 100 fails the second test.
  return !OccurTimeLess(lTimeType, lTime) && OccurTimeNotEqual(lTimeType, lTime);
}

bool CCorrelateObjectVt::SubString(const std::string& text, const std::string& part) {
  return contains(text, part);
}

bool CCorrelateObjectVt::MatchVBInfo(const std::string& a, const std::string& b) { return a == b; }

int CCorrelateObjectVt::GetPhyVBInfo(unsigned int nIndex) {
  // Without a plug-in the answer is 0 and the cache slot is left unfetched.
  if (pOperCorr == nullptr) return 0;
  // Must come before the slot is referenced, since nIndex comes from rule text and addresses the
  // cache directly.
  if (nIndex >= kPhyVBCount) {
    FM_TRACE(3, 16, "CCorrelateObjectVt::GetPhyVBInfo,nIndex is more than 8!");
    return 0;
  }
  // A reference, so the plug-in's answer is written straight into the cache and later calls for
  // this index return it without asking again.
  long& entry = vecPhyVBInfo[nIndex];
  if (entry == kPhyVBNotFetched) {
    unsigned int index = nIndex;  // the plug-in may write to it; the cache slot stays nIndex
    // A return of 0 means the query failed; -1 then replaces whatever was written to the slot.
    if (pOperCorr->QueryPhyVBInfo(FDN, index, entry) == 0) entry = -1;  // final for this fact
  }
  return static_cast<int>(entry);
}

// Called for its effect on stOperInfo; the local list is thrown away. While the count is 0, each
// call parses again.
void CCorrelateObjectVt::GetLogicalVBInfo() {
  if (lLogicalVBNum != 0) return;
  std::vector<std::string> values;
  GetLogicalVBInfos(values);
}

// Values are taken by position: each "=" starts a value that runs to the next
// delimiter, or to the next "=" when no delimiter comes first.
bool CCorrelateObjectVt::GetLogicalVBInfos(std::vector<std::string>& values) {
  // A nonzero count marks the list as parsed. The list is then returned as it stands now,
  // including changes the plug-in made to it.
  if (lLogicalVBNum != 0) {
    values = stOperInfo.vecLogicalVB;
    return true;
  }
  // The delimiter in between ends the last value of strExtendInfo, which would otherwise run on
  // into the additional text.
  const std::string text = strExtendInfo + strDelimiter + strAppendInfo;
  const std::size_t len = text.size();
  const std::size_t firstEquals = text.find('=');
  // Leaves `values` and the identifying fields of stOperInfo untouched, which is why
  // IsOperationCorrelation fills those fields itself before it calls this.
  if (firstEquals == std::string::npos) return false;

  std::vector<std::string>& parsed = stOperInfo.vecLogicalVB;
  parsed.clear();  // a parse that found nothing before left nothing behind; keep it so
  std::size_t start = firstEquals + 1;
  // With "," as delimiter, "a=1,b=2" starts at 2 and finds the next "=" at 5. The segment "1,b" is
  // cut to "1", then start becomes 6 and the rest gives "2". A text that ends in "=" adds no value
  // for that last sign.
  while (start < len) {
    std::size_t next = text.find('=', start);
    if (next == std::string::npos) next = len;
    const std::string segment = text.substr(start, next - start);
    const std::size_t delimiter = segment.find(strDelimiter);
    if (delimiter != std::string::npos) {
      // May be empty and is still stored: "a=,b=2" gives "" and "2", so the values after it keep
      // their positions.
      std::string value = segment.substr(0, delimiter);
      // With a space between pairs, a pair may still end in the comma of ", ".
      if (cDelimKind == 1 && !value.empty() && value.back() == ',') value.pop_back();
      parsed.push_back(value);
    } else if (!segment.empty()) {
      // Nothing is stored for an empty segment, so in "a==b" the first "=" takes up no position
      // and "b" is value 0.
      parsed.push_back(segment);
    }
    start = next + 1;
  }
  values = parsed;
  stOperInfo.lGroupID = GroupID;
  stOperInfo.lAlmId = AlmId;
  stOperInfo.strFDN = FDN;
  // Set last, as it is the mark that the cache is filled. If no value was found it stays 0,
  // although the call returns true.
  lLogicalVBNum = static_cast<long>(parsed.size());
  return true;
}

bool CCorrelateObjectVt::MatchLogicalVBInfo(long lType, long nIndex, const std::string& value) {
  // Fills the cache on first use; the index test below depends on it.
  GetLogicalVBInfo();
  if (!hasLogicalVB(*this, nIndex)) {
    FM_TRACE(3, 16, "CCorrelateObjectVt::MatchLogicalVBInfo, find '=' failed.nIndex:%d",
             static_cast<int>(nIndex));
    return false;
  }
  const std::string& own = stOperInfo.vecLogicalVB[static_cast<std::size_t>(nIndex)];
  // Type 0 asks whether this fact's value contains the argument, type 1 the reverse. Any other
  // type falls through to equality.
  if (lType == 0) return contains(own, value);
  if (lType == 1) return contains(value, own);
  return own == value;
}

bool CCorrelateObjectVt::MatchTwoObjLogicalVBInfo(long lType, long nIndex1, CCorrelateObjectVt& other,
                                                  long nIndex2) {
  GetLogicalVBInfo();
  if (!hasLogicalVB(*this, nIndex1)) {
    FM_TRACE(3, 16, "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo1, find '=' failed.nIndex1:%d",
             static_cast<int>(nIndex1));
    return false;
  }
  // The other fact is parsed only once this fact's index has proved valid, and the result stays in
  // that fact's own cache.
  other.GetLogicalVBInfo();
  if (!hasLogicalVB(other, nIndex2)) {
    FM_TRACE(3, 16, "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo2, find '=' failed.nIndex2:%d",
             static_cast<int>(nIndex2));
    return false;
  }
  const std::string& own = stOperInfo.vecLogicalVB[static_cast<std::size_t>(nIndex1)];
  const std::string& others = other.stOperInfo.vecLogicalVB[static_cast<std::size_t>(nIndex2)];
  // Types 0 and 1 mean the same as in MatchLogicalVBInfo, but equality has to be asked for as 2
  // and other types are refused.
  switch (lType) {
    case 2:
      return own == others;
    case 1:
      return contains(others, own);
    case 0:
      return contains(own, others);
    default:
      FM_TRACE(3, 16, "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo, invalid lType:%d",
               static_cast<int>(lType));
      return false;
  }
}

bool CCorrelateObjectVt::MatchStrExtField(long lType, const std::string& field, CCorrelateObjectVt& other,
                                          const std::string& otherField, const std::string& pattern,
                                          const std::string& otherPattern) {
  std::string value, otherValue;
  return CheckStrExtArgsValid(lType, field, other, otherField, pattern, otherPattern, value, otherValue) &&
         CheckStrExtRelation(lType, value, otherValue);
}

bool CCorrelateObjectVt::UnMatchStrExtField(long lType, const std::string& field, CCorrelateObjectVt& other,
                                            const std::string& otherField, const std::string& pattern,
                                            const std::string& otherPattern) {
  std::string value, otherValue;
  // Only the relation is negated, not the argument check. A missing value or an invalid type thus
  // makes both this and MatchStrExtField false, unlike UnMatchLocation, which is true when a value
  // is missing.
  return CheckStrExtArgsValid(lType, field, other, otherField, pattern, otherPattern, value, otherValue) &&
         !CheckStrExtRelation(lType, value, otherValue);
}

bool CCorrelateObjectVt::CheckStrExtArgsValid(long lType, const std::string& field, CCorrelateObjectVt& other,
                                              const std::string& otherField, const std::string& pattern,
                                              const std::string& otherPattern, std::string& value,
                                              std::string& otherValue) {
  // Keeps lType within the types CheckStrExtRelation knows. Without this test its false for an
  // unknown type would be negated to true in UnMatchStrExtField. A new type has to be added in
  // both places.
  if (lType < 0 || lType > 3) {
    FM_TRACE(5, 16, "CCorrelateObjectVt::CheckStrExtArgsValid, lType is not valid, value:%ld", lType);
    return false;
  }
  if (GetStrPropValue(*this, field, pattern, value) != ResultCode::kSuccess) return false;
  return GetStrPropValue(other, otherField, otherPattern, otherValue) == ResultCode::kSuccess;
}

// The fact is a parameter so that one routine serves both sides of the comparison; nothing is read
// from `this`.
int CCorrelateObjectVt::GetStrPropValue(const CCorrelateObjectVt& fact, const std::string& field,
                                        const std::string& pattern, std::string& value) const {
  if (!fact.ptrAlarm) return ResultCode::kFailed;  // a default-built fact has no alarm to read
  std::string text;
  long delimKind = 0;
  // The delimiter kind comes back together with the text, because it belongs to the field read;
  // the fact's cDelimKind is not used here.
  if (CCorrelateEngine::getStrExtValue(fact.ptrAlarm, field, text, delimKind) != ResultCode::kSuccess)
    return ResultCode::kFailed;
  const LocatonParser* parser = LocationParserMgr::instance()->getParser();
  return parser->parse(text, pattern, value, static_cast<char>(delimKind)) ? ResultCode::kSuccess
                                                                           : ResultCode::kFailed;
}

bool CCorrelateObjectVt::CheckStrExtRelation(long lType, const std::string& value,
                                             const std::string& otherValue) const {
  switch (lType) {
    case 0:
      return contains(value, otherValue);
    case 1:
      return contains(otherValue, value);
    case 2:
      return value == otherValue;
    case 3:
      // Type 3 is a prefix test: "abc" starts with "ab", while "a" does not, as compare uses only
      // the characters that exist. An empty otherValue is a prefix of every value.
      return value.compare(0, otherValue.size(), otherValue) == 0;
    default:
      return false;
  }
}

}  // namespace Korvufm
