// The texts of a described network's alarms.
#include "DescribedNames.h"

namespace fmcorr_gen {

// Expands the description's text templates for one alarm. The alarm's board and port choose the
// template, 0 standing for none, and valuesOf() supplies the numbers that go into it. The next NE
// wraps round: of 20 NEs, NE 5 is followed by 6 and NE 20 by 1. Without a peerNe the alarm's own
// NE counts as the root.
TemplateValues valuesOf(const GeneratedAlarm& alarm, int nes) {
  TemplateValues values;
  values.ne = alarm.ne;
  values.board = alarm.board;
  values.port = alarm.port;
  values.rootNe = alarm.peerNe != 0 ? alarm.peerNe : alarm.ne;
  values.nextNe = alarm.ne % nes + 1;
  return values;
}

void DescribedNames::appendNeFdn(std::string& out, const GeneratedAlarm& alarm) const {
  description_.neFdn.expand(out, valuesOf(alarm, description_.nes));
}

void DescribedNames::appendFdn(std::string& out, const GeneratedAlarm& alarm) const {
  const TextTemplate& fdn = alarm.board == 0  ? description_.neFdn
                            : alarm.port == 0 ? description_.boardFdn
                                              : description_.portFdn;
  fdn.expand(out, valuesOf(alarm, description_.nes));
}

// Null for an alarm on the NE itself and for an empty template, so hasLocation() and
// appendLocation() always agree.
const TextTemplate* DescribedNames::locationOf(const GeneratedAlarm& alarm) const {
  if (alarm.board == 0) return nullptr;
  const TextTemplate& location = alarm.port == 0 ? description_.boardLocation : description_.portLocation;
  return location.empty() ? nullptr : &location;
}

bool DescribedNames::hasLocation(const GeneratedAlarm& alarm) const { return locationOf(alarm) != nullptr; }

void DescribedNames::appendLocation(std::string& out, const GeneratedAlarm& alarm) const {
  if (const TextTemplate* location = locationOf(alarm))
    location->expand(out, valuesOf(alarm, description_.nes));
}

void DescribedNames::appendAdditionalText(std::string& out, const GeneratedAlarm& alarm) const {
  // kindIndex must come from this same description, as it is used unchecked as an index.
  description_.kinds[alarm.kindIndex].append.expand(out, valuesOf(alarm, description_.nes));
}

}  // namespace fmcorr_gen
