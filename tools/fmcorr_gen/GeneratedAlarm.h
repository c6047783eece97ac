// One alarm record as the generator keeps it until it is written: numbers
// only, the texts are made from them on output.
#pragma once

#include <cstdint>

namespace fmcorr_gen {

struct GeneratedAlarm {
  std::int64_t atMillis = 0;  // arrival
  std::uint64_t order = 0;    // generation order: breaks ties in arrival
  std::int64_t occurUtc = 0;
  std::int64_t clearUtc = 0;  // clear records only
  std::int32_t devCsn = 0;    // shared by a fault, its re-reports and its clear
  std::int32_t ne = 0;
  std::int16_t board = 0;   // 0: the alarm is on the NE itself
  std::int16_t port = 0;    // 0: on the board (or the NE)
  std::int32_t peerNe = 0;  // link alarms: the NE at the other end; a consequence: its root's NE
  std::int32_t group = 0;
  std::int32_t alarm = 0;
  std::int32_t kindIndex = 0;  // a described network's kind
  std::int8_t kind = 1;        // 1 raised fault, 2 clear record
  std::int8_t level = 4;
};

// Earliest arrival first; for a heap, which wants the greatest on top.
struct ArrivesLater {
  bool operator()(const GeneratedAlarm& a, const GeneratedAlarm& b) const {
    return a.atMillis != b.atMillis ? a.atMillis > b.atMillis : a.order > b.order;
  }
};

}  // namespace fmcorr_gen
