// The names of the example network's objects: FDNs, locations and the
// additional texts of its alarms.
#pragma once

#include <string>

#include "AlarmNames.h"
#include "GeneratedAlarm.h"

namespace fmcorr_gen {

// Appends to `out`, so that a line can be built without temporaries.
void appendNeFdn(std::string& out, int ne);
void appendFdn(std::string& out, const GeneratedAlarm& alarm);
// "slot=3, port=2": pairs are separated by ", ", the delimiter the location
// parser reads by default.
void appendLocation(std::string& out, const GeneratedAlarm& alarm);
// Link alarms name their far end and the link: "peer=NE=13, link=L12-13".
void appendAdditionalText(std::string& out, const GeneratedAlarm& alarm);

// NE local time minus UTC, in seconds; the NEs sit in a few time zones.
int neTimeOffset(int ne);

// The names above as the line writer asks for them: made from digits,
// letters and ", =-", none needs escaping.
const AlarmNames& exampleNetworkNames();

}  // namespace fmcorr_gen
