// Comparing two replays of the same alarms: what changes per record, the
// totals of each side and the rules that fire on a different number of alarms.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>

#include "ReplayResults.h"

namespace fmcorr {

// An input alarm as far as the comparison needs it.
struct InputAlarm {
  int kind = 1;
  int level = 0;
  std::int64_t atMillis = 0;  // arrival
};

void printDiff(std::ostream& out, const std::map<long, InputAlarm>& alarms, const ReplayResults& before,
               const ReplayResults& after);

}  // namespace fmcorr
