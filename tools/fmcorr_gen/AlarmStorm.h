// The alarms of a storm: many NEs losing power at once, all reported within
// one second, for a stream that must carry a burst.
#pragma once

#include <cstdint>
#include <vector>

#include "GeneratedAlarm.h"

namespace fmcorr_gen {

// Its alarms' device serial numbers start here, clear of the incidents' own.
constexpr std::int32_t kStormFirstDevCsn = 1500000000;
// A powered-off NE reports itself, each of its boards and each of its ports.
constexpr int kStormAlarmsPerNe = 41;

// Appends `count` alarms that arrive in the second `arrivalSecond` (UTC),
// spread evenly over it, without order numbers: the NEs 1..`nes` in turn,
// each a power failure (occurring the second before) then "board
// unreachable" for its 8 boards and "port down" for its 32 ports; past
// 41 x `nes` the NEs report the same faults again.
void makeStorm(int nes, std::int64_t arrivalSecond, long count, std::vector<GeneratedAlarm>& out);

}  // namespace fmcorr_gen
