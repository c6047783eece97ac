// Inline alarms of a rule test, made into alarm lines: a YAML map with the
// keys of an alarm line, or the terse form "csn=1 alarm=1/100 ne=NE=1 at=+0".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmcorr {

// Where times written "+N" count from: 2026-01-01 00:00:00 UTC.
constexpr std::int64_t kTestOriginSeconds = 1767225600;

// Seconds since 1970, or "+N" after a start (`relative`), fractions to the
// millisecond when `fractions`; false when `text` is neither.
bool parseTestSeconds(const std::string& text, bool fractions, std::int64_t& millis, bool& relative);

// One key and its value as the test file writes them.
struct AlarmField {
  std::string key;
  std::string value;
};

// The terse form: `key=value` words apart by blanks; a value holding blanks is
// quoted ('…' or "…"). False with `error` on a word that is not key=value.
bool splitTerseAlarm(const std::string& text, std::vector<AlarmField>& fields, std::string& error);

struct InlineAlarm {
  std::string line;  // the alarm line for the replay
  long csn = 0;
  std::int64_t atMillis = 0;  // arrival
};

// The alarm line of `fields`. An alarm without a time arrives with the alarm
// before it (`previousAtMillis`); false with "alarm key 'K': why" in `error`.
bool makeAlarmLine(const std::vector<AlarmField>& fields, std::int64_t previousAtMillis, InlineAlarm& alarm,
                   std::string& error);

}  // namespace fmcorr
