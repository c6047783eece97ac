// Times of an alarm line written as ISO 8601 text ("2026-12-01T10:00:00Z",
// "2026-12-01T10:00:00.250+01:00"), read into milliseconds since 1970 UTC,
// and times written back as such text for messages. Any thread may call these
// functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fmcorr {

// `text` as milliseconds since 1970 UTC: YYYY-MM-DD, "T" (or a blank), hh:mm:ss,
// an optional fraction after "." or ",", then "Z" or an offset (+hh:mm, +hhmm
// or +hh; "-" west of UTC). Digits past the millisecond round to the nearest
// one. A time without a zone is refused: whose clock it read is unknown. False
// with the problem, the text quoted ("'2026-12-01T10:00:00' has no time zone
// ...").
bool parseTimeText(std::string_view text, std::int64_t& millis, std::string& problem);

// A time text as messages quote it: in quotes, cut after 40 bytes.
std::string quotedTimeText(std::string_view text);

// Milliseconds since 1970 as UTC text: "2026-12-01T09:00:00Z", with ".250"
// before the "Z" when the time is not a whole second.
std::string utcText(std::int64_t millis);

}  // namespace fmcorr
