// Reading and writing ISO 8601 times.
#include "common/TimeText.h"

#include <cstdio>

namespace fmcorr {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, so that a leap day is the last day of its year: February 2026
  // belongs to 2025.
  year -= month <= 2;
  // Division rounds toward zero, so negative years are shifted first to round down: year -1 falls
  // in era -1 as year 399 of it.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // Months run from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 31 for
  // April (m = 1), 306 for January (m = 10).
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days; 719468 is the day count of 1970-01-01 from 0000-03-01,
  // which makes that date 0.
  return era * 146097 + dayOfEra - 719468;
}

// `month` indexes the table, so the caller must have checked that it is 1 to 12.
int daysInMonth(std::int64_t year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Reads `count` digits at `at` into `number`.
bool digits(std::string_view text, std::size_t& at, int count, int& number) {
  // `at` moves only when all the digits were read; `number` may be left half built on failure.
  if (at + count > text.size()) return false;
  number = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool expect(std::string_view text, std::size_t& at, char wanted) {
  if (at >= text.size() || text[at] != wanted) return false;
  ++at;
  return true;
}

}  // namespace

// Cut: a text that long is no time anyway, or one with a very long fraction.
std::string quotedTimeText(std::string_view text) {
  const std::size_t kMostQuoted = 40;
  return "'" + std::string(text.substr(0, kMostQuoted)) + (text.size() > kMostQuoted ? "...'" : "'");
}

bool parseTimeText(std::string_view text, std::int64_t& millis, std::string& problem) {
  const std::string notATime =
      quotedTimeText(text) +
      " is not a time (seconds since 1970, or ISO 8601 text such as 2026-12-01T10:00:00Z)";
  std::size_t at = 0;
  int year, month, day, hour, minute, second;
  // The order of the tests is the parser: each step moves `at` for the next, the length is checked
  // before text[at] is read, and `++at` steps over the separator before the hour's digits.
  if (!digits(text, at, 4, year) || !expect(text, at, '-') || !digits(text, at, 2, month) ||
      !expect(text, at, '-') || !digits(text, at, 2, day) || at >= text.size() ||
      (text[at] != 'T' && text[at] != 't' && text[at] != ' ') || !digits(text, ++at, 2, hour) ||
      !expect(text, at, ':') || !digits(text, at, 2, minute) || !expect(text, at, ':') ||
      !digits(text, at, 2, second)) {
    problem = notATime;
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    problem = quotedTimeText(text) + " is no date of the calendar";
    return false;
  }
  if (hour > 23 || minute > 59 || second > 59) {
    problem = quotedTimeText(text) + " is no time of day (00:00:00 to 23:59:59)";
    return false;
  }
  // The fraction, read to a tenth of a millisecond to round on.
  std::int64_t tenthsOfMillis = 0;
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    ++at;
    const std::size_t first = at;
    for (int place = 0; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++place) {
      // Digits past the fourth are passed over without being counted: ".1234567" gives 1234.
      if (place < 4) tenthsOfMillis = tenthsOfMillis * 10 + (text[at] - '0');
    }
    if (at == first) {
      problem = notATime;
      return false;
    }
    // Short fractions are scaled up to four places: ".5" becomes 5000.
    for (std::size_t place = at - first; place < 4; ++place) tenthsOfMillis *= 10;
  }
  if (at == text.size()) {
    problem = quotedTimeText(text) + " has no time zone (end it with Z for UTC or an offset such as +01:00)";
    return false;
  }
  int offsetMinutes = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int sign = text[at] == '-' ? -1 : 1;
    int offsetHours = 0, minutes = 0;
    ++at;
    if (!digits(text, at, 2, offsetHours)) {
      problem = notATime;
      return false;
    }
    const bool colon = at < text.size() && text[at] == ':';
    if (colon) ++at;
    // Minutes may be left out only at the end of the text and without a colon: "+01", "+0100" and
    // "+01:00" are read alike, "+01:" is refused.
    if ((colon || at < text.size()) && !digits(text, at, 2, minutes)) {
      problem = notATime;
      return false;
    }
    if (offsetHours > 23 || minutes > 59) {
      problem = quotedTimeText(text) + " has no such offset from UTC (-23:59 to +23:59)";
      return false;
    }
    offsetMinutes = sign * (offsetHours * 60 + minutes);
  }
  // Catches text after the zone, and also a character that starts no zone, which neither branch
  // above consumed.
  if (at != text.size()) {
    problem = notATime;
    return false;
  }
  // The offset is subtracted to reach UTC: 10:00:00+01:00 is 09:00:00Z.
  const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                               std::int64_t{offsetMinutes} * 60;
  // Rounds half up and may carry into the next second: ".9996" gives (9996 + 5) / 10 = 1000 ms.
  // The fraction is added before 1970 as well, since it counts forward from the second.
  millis = seconds * 1000 + (tenthsOfMillis + 5) / 10;
  return true;
}

std::string utcText(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  int fraction = static_cast<int>(millis % 1000);
  // The remainder takes the sign of `millis`, so a second is borrowed: -500 becomes second -1 and
  // fraction 500, written 1969-12-31T23:59:59.500Z.
  if (fraction < 0) {
    fraction += 1000;
    --seconds;
  }
  std::int64_t days = seconds / 86400;
  std::int64_t ofDay = seconds % 86400;
  if (ofDay < 0) {
    ofDay += 86400;
    --days;
  }
  // The inverse of daysFromCivil.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Leap days are taken out before dividing, so that the last day of a leap year stays in it: day
  // 1460 gives 1459 / 365 = 3, not 4.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month from March as 0; 10 and 11 are January and February, which belong to the next calendar
  // year, hence the `month <= 2` added to the year below.
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
  char text[48];
  const int hour = static_cast<int>(ofDay / 3600), minute = static_cast<int>(ofDay / 60 % 60),
            second = static_cast<int>(ofDay % 60);
  if (fraction == 0) {
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(year), month,
                  day, hour, minute, second);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<long long>(year),
                  month, day, hour, minute, second, fraction);
  }
  return text;
}

}  // namespace fmcorr
