// The alarms of a storm.
#include "AlarmStorm.h"

#include "AlarmKinds.h"

namespace fmcorr_gen {

void makeStorm(int nes, std::int64_t arrivalSecond, long count, std::vector<GeneratedAlarm>& out) {
  static_assert(kStormAlarmsPerNe == 1 + kBoardsPerNe * (1 + kPortsPerBoard), "one NE's objects");
  const long faults = static_cast<long>(nes) * kStormAlarmsPerNe;
  for (long i = 0; i < count; ++i) {
    const long fault = i % faults;  // a second report of a fault keeps its serial number
    const int object = static_cast<int>(fault % kStormAlarmsPerNe);
    GeneratedAlarm alarm;
    alarm.group = kNetworkGroup;
    alarm.ne = static_cast<std::int32_t>(fault / kStormAlarmsPerNe + 1);
    alarm.devCsn = kStormFirstDevCsn + static_cast<std::int32_t>(fault);
    if (object == 0) {
      // The NE goes first, so that it occurred before what it can no longer reach.
      alarm.alarm = kPowerFailure;
      alarm.level = 1;
      alarm.occurUtc = arrivalSecond - 1;
    } else {
      const int board = (object - 1) / (1 + kPortsPerBoard) + 1;
      const int port = (object - 1) % (1 + kPortsPerBoard);
      alarm.board = static_cast<std::int16_t>(board);
      alarm.port = static_cast<std::int16_t>(port);
      alarm.alarm = port == 0 ? kBoardUnreachable : kPortDown;
      alarm.level = port == 0 ? 2 : 3;
      alarm.occurUtc = arrivalSecond;
    }
    alarm.atMillis = arrivalSecond * 1000 + i * 1000 / count;
    out.push_back(alarm);
  }
}

}  // namespace fmcorr_gen
