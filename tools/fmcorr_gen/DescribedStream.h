// The "alarms --network" command: the alarms of a described network over
// time, written in order of arrival.
#pragma once

#include <cstdint>
#include <cstdio>

#include "NetworkDescription.h"

namespace fmcorr_gen {

struct DescribedStreamSettings {
  std::int64_t seconds = 3600;
  std::uint64_t seed = 1;
  std::int64_t startUtc = 1767225600;
};

// Writes the stream to `out`; returns how many alarms it wrote, or -1 when
// the output failed.
long long writeDescribedStream(const NetworkDescription& description, const DescribedStreamSettings& settings,
                               std::FILE* out);

}  // namespace fmcorr_gen
