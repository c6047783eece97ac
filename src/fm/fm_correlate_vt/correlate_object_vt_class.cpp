// CCorrelateObjectVt as the rule engine sees it: the names rule text uses for
// the fact's fields, predicates and actions.
#include <functional>
#include <string_view>

#include "fm/correlate_object_vt.h"
#include "host/AlarmValidCheck.h"
#include "vtengine/VtClass.h"

namespace Korvufm {

namespace {

// Two FDNs can only be nested when they share their first component.
std::int64_t fdnRootKey(const CCorrelateObjectVt& fact) {
  return static_cast<std::int64_t>(std::hash<std::string_view>{}(CAlmValidCheck::firstComponent(fact.FDN)));
}

bool describeCorrelateObject() {
  using C = CCorrelateObjectVt;
  return vt::ClassBuilder<C>("CCorrelateObjectVt")
      // Fields the generated rule text reads.
      .field<&C::AlmId>("AlmId")
      .field<&C::GroupID>("GroupID")
      .field<&C::NEType>("NEType")
      .field<&C::NEFDN>("NEFDN")
      .field<&C::FDN>("FDN")
      .field<&C::lOccurUtc>("lOccurUtc")
      .field<&C::strExtendInfo>("strExtendInfo")
      .field<&C::strAppendInfo>("strAppendInfo")
      // Fields it also assigns.
      .writableField<&C::Tag>("Tag")
      .writableField<&C::AlmLevel>("AlmLevel")
      .writableField<&C::Update>("Update")
      // Further numbers a hand-written rule may test. Each stays fixed while the
      // fact is held, which the engine requires of a field rule text cannot
      // write (it indexes facts by them); cIsRoot, which MaskAlm changes, is
      // therefore not offered.
      .field<&C::lCsn>("lCsn")
      .field<&C::cRecordKind>("cRecordKind")
      .field<&C::lDevCsn>("lDevCsn")
      .field<&C::lOccurNeTime>("lOccurNeTime")
      // Predicates. MatchNEFDN(x) and MatchFDN(x) hold exactly when the field
      // equals x, which lets the engine answer them by an index look-up.
      .method<&C::MatchNEFDN>("MatchNEFDN")
      .equality("MatchNEFDN", "NEFDN")
      .method<&C::UnMatchNEFDN>("UnMatchNEFDN")
      .method<&C::MatchFDN>("MatchFDN")
      .equality("MatchFDN", "FDN")
      .method<&C::UnMatchFDN>("UnMatchFDN")
      .method<&C::NestedFDN>("NestedFDN")
      .sameKeyWhen<&fdnRootKey>("NestedFDN", "FDN")  // joined by look-up on the FDN's first component
      .method<&C::NestedNEFDN>("NestedNEFDN")
      .method<static_cast<bool (C::*)(const std::string&, char, const std::string&, const std::string&)
                              const>(&C::MatchLocationEx)>("MatchLocationEx")
      .method<static_cast<bool (C::*)(const std::string&, C&, const std::string&, const std::string&) const>(
          &C::MatchLocationEx)>("MatchLocationEx")
      .method<static_cast<bool (C::*)(const std::string&, char, const std::string&, const std::string&)
                              const>(&C::UnMatchLocationEx)>("UnMatchLocationEx")
      .method<static_cast<bool (C::*)(const std::string&, C&, const std::string&, const std::string&) const>(
          &C::UnMatchLocationEx)>("UnMatchLocationEx")
      .method<&C::MatchLocation>("MatchLocation")
      .method<&C::UnMatchLocation>("UnMatchLocation")
      .method<static_cast<bool (C::*)(const std::string&, char, const std::string&, const std::string&)
                              const>(&C::MatchAppendInfoEx)>("MatchAppendInfoEx")
      .method<static_cast<bool (C::*)(const std::string&, C&, const std::string&, const std::string&) const>(
          &C::MatchAppendInfoEx)>("MatchAppendInfoEx")
      .method<static_cast<bool (C::*)(const std::string&, char, const std::string&, const std::string&)
                              const>(&C::UnMatchAppendInfoEx)>("UnMatchAppendInfoEx")
      .method<static_cast<bool (C::*)(const std::string&, C&, const std::string&, const std::string&) const>(
          &C::UnMatchAppendInfoEx)>("UnMatchAppendInfoEx")
      .method<&C::MatchAppendInfo>("MatchAppendInfo")
      .method<&C::UnMatchAppendInfo>("UnMatchAppendInfo")
      .method<&C::OccurTimeEqual>("OccurTimeEqual")
      .method<&C::OccurTimeNotEqual>("OccurTimeNotEqual")
      .method<&C::OccurTimeLess>("OccurTimeLess")
      .method<&C::OccurTimeGreater>("OccurTimeGreater")
      .method<&C::SubString>("SubString")
      .method<&C::MatchVBInfo>("MatchVBInfo")
      .method<&C::GetPhyVBInfo>("GetPhyVBInfo")
      .method<&C::MatchLogicalVBInfo>("MatchLogicalVBInfo")
      .method<&C::MatchTwoObjLogicalVBInfo>("MatchTwoObjLogicalVBInfo")
      .method<&C::MatchStrExtField>("MatchStrExtField")
      .method<&C::UnMatchStrExtField>("UnMatchStrExtField")
      .method<&C::GetLogicalVBInfo>("GetLogicalVBInfo")
      // Actions.
      .method<&C::MaskAlm>("MaskAlm")
      .method<&C::BrotherAlm>("BrotherAlm")
      .method<&C::RaiseLevel>("RaiseLevel")
      .method<&C::IsOperationCorrelation>("IsOperationCorrelation")
      // Predicates whose answer no action changes while the facts are held:
      // they read the fields above that rule text cannot write, cDelimKind
      // (set once, at construction), their arguments, the process's location
      // parser, and the physical VB cache, which only GetPhyVBInfo fills, from
      // the plug-in's answer for the fact's FDN. Not among them: the logical VB
      // predicates (IsOperationCorrelation hands their values to the plug-in,
      // which may change them) and the string extension field predicates
      // (they read the alarm record and the engines' shared field settings).
      .fixedWhileHeld({"MatchNEFDN",      "UnMatchNEFDN",      "MatchFDN",          "UnMatchFDN",
                       "NestedFDN",       "NestedNEFDN",       "MatchLocationEx",   "UnMatchLocationEx",
                       "MatchLocation",   "UnMatchLocation",   "MatchAppendInfoEx", "UnMatchAppendInfoEx",
                       "MatchAppendInfo", "UnMatchAppendInfo", "OccurTimeEqual",    "OccurTimeNotEqual",
                       "OccurTimeLess",   "OccurTimeGreater",  "SubString",         "MatchVBInfo",
                       "GetPhyVBInfo"})
      .registerClass();
}

}  // namespace

void registerCorrelateObjectClass() {
  // Once per process; a concurrent first call waits for the description.
  static const bool registered = describeCorrelateObject();
  (void)registered;
}

}  // namespace Korvufm
