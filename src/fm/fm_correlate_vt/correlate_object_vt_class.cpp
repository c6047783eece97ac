// CCorrelateObjectVt as the rule engine sees it: the names rule text uses for
// the fact's fields, predicates and actions.
#include "fm/correlate_object_vt.h"
#include "vtengine/VtClass.h"

namespace Korvufm {

namespace {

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
      // Predicates and actions: one line each, for example
      //   .method<&C::MatchNEFDN>("MatchNEFDN")
      //   .equality("MatchNEFDN", "NEFDN")  // MatchNEFDN(x) holds exactly when NEFDN == x
      .registerClass();
}

}  // namespace

void registerCorrelateObjectClass() {
  // Once per process; a concurrent first call waits for the description.
  static const bool registered = describeCorrelateObject();
  (void)registered;
}

}  // namespace Korvufm
