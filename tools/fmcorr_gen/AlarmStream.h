// The "alarms" command: incidents over time, written in order of arrival.
#pragma once

#include <cstdint>
#include <cstdio>

namespace fmcorr_gen {

struct AlarmStreamSettings {
  int nes = 20;
  std::int64_t seconds = 3600;
  double rate = 1.0;  // alarms a second, on average
  std::uint64_t seed = 1;
  std::int64_t startUtc = 1767225600;  // 2026-01-01 00:00:00 UTC
  // A storm of `burstAlarms` alarms arriving in the second `burstSecond`
  // after the start, on top of the incidents (which stay as they are).
  std::int64_t burstSecond = 0;
  long burstAlarms = 0;  // 0: none
};

// Writes the stream to `out`; returns how many alarms it wrote, or -1 when
// the output failed.
long long writeAlarmStream(const AlarmStreamSettings& settings, std::FILE* out);

}  // namespace fmcorr_gen
