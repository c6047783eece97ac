// One recorded alarm line (one JSON object) read into an alarm record, every
// field checked on its own. Any thread may call these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/AlmRecord.h"

namespace fmcorr {

struct RecordedAlarm {
  Korvufm::AlmHandle alarm;
  std::int64_t atMillis = 0;  // arrival time
  // Whether the line gives `at`; without it the alarm arrives at its
  // occur_utc, or later (arrivesLate()).
  bool atGiven = false;
};

// The arrival of an alarm read in file order after one that arrived at
// `previousMillis`: an alarm without `at` whose occur_utc is earlier came
// late, and arrives with the one before it. True when it came late, and
// `atMillis` is then `previousMillis`. An alarm with `at` arrives then, and
// is bad input when that is earlier.
inline bool arrivesLate(bool atGiven, std::int64_t& atMillis, std::int64_t previousMillis) {
  if (atGiven || atMillis >= previousMillis) return false;
  atMillis = previousMillis;
  return true;
}

// One line to an alarm record, with every field checked on its own (the
// checks across lines are AlarmCheck's). The JSON reader behind it is this
// function's alone, so that a faster one can take its place. False with the
// problem ("field 'csn': ...") when the line is not an alarm, and then no
// record in `alarm`. A record `alarm` holds as its only handle is reused
// (every field the line's), else the alarm gets a new one.
bool parseAlarmLine(std::string_view line, RecordedAlarm& alarm, std::string& problem);

// A CSN written as text (an option, a rule test) read as an alarm line reads
// its `csn`: a decimal JSON number, whole, of 32 bits ("-1", "2e0" and "2.0"
// are CSNs; "0x10", "010", "+5" and "2.5" are not). False with the problem
// ("2147483648 is out of range (-2147483648..2147483647)").
bool parseCsn(std::string_view text, std::int32_t& csn, std::string& problem);

// The longest alarm line, in bytes; a longer one is bad input.
constexpr std::size_t kMostAlarmLineBytes = std::size_t{1} << 20;
// The problem of a line longer than that.
std::string tooLongLine();

// The keys an alarm line may hold, in the order docs/fmcorr.md lists them.
const char* const* alarmKeys();

}  // namespace fmcorr
