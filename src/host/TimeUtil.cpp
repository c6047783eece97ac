// The server's time helpers.
#include "host/TimeUtil.h"

#include <ctime>

namespace Korvufm {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long daysFromCivil(long year, long month, long day) {
  // Months beyond 12 or below 1 carry into the year first.
  year += (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
  // The added 12 lifts a negative remainder: month 0 gives (-1 + 12) % 12 + 1 = 12, after the line
  // above took a year off.
  month = ((month - 1) % 12 + 12) % 12 + 1;
  // January and February count with the year before, which puts a leap day at the end of the
  // counted year.
  year -= month <= 2 ? 1 : 0;
  // Division truncates, so negative years need the 399 to round down: year -1 lands in era -1 as
  // year 399 of it.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 counts as year 1969, era 4: 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::atomic<bool> XRFMTimeUtil::s_bDstFixed{false};
std::atomic<long> XRFMTimeUtil::s_lDstOffset{0};

// Both arguments are packed decimal digits, and no zone is applied: 19700102 with 130 (00:01:30)
// gives 86400 + 90 = 86490.
long XRFMTimeUtil::TimeToSeconds(long date, long clock) {
  const long days = daysFromCivil(date / 10000, date / 100 % 100, date % 100);
  const long seconds = clock / 10000 * 3600 + clock / 100 % 100 * 60 + clock % 100;
  return days * 86400 + seconds;
}

long XRFMTimeUtil::GetSvrCurrentDstOffset(long utcSeconds) {
  if (s_bDstFixed.load(std::memory_order_acquire)) return s_lDstOffset.load(std::memory_order_acquire);
  const std::time_t when = static_cast<std::time_t>(utcSeconds);
  std::tm local{};
  if (!localtime_r(&when, &local)) return 0;
  // A negative tm_isdst means unknown and counts as no daylight saving.
  return local.tm_isdst > 0 ? 3600 : 0;
}

void XRFMTimeUtil::setSvrDstOffset(long seconds) {
  // The offset goes in before the flag, so a reader that sees the flag set also sees this offset.
  s_lDstOffset.store(seconds, std::memory_order_release);
  s_bDstFixed.store(true, std::memory_order_release);
}

void XRFMTimeUtil::useLocalDstRules() { s_bDstFixed.store(false, std::memory_order_release); }

CSysAttr* CSysAttr::Instance() {
  static CSysAttr attr;
  return &attr;
}

long CSysAttr::GetSvrTimeZone() const {
  if (m_bZoneFixed.load(std::memory_order_acquire)) return m_lZone.load(std::memory_order_acquire);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff includes the daylight saving hour; taking it out leaves the standard offset, e.g.
  // 7200 - 3600 = 3600.
  return static_cast<long>(local.tm_gmtoff) - (local.tm_isdst > 0 ? 3600 : 0);
}

void CSysAttr::setSvrTimeZone(long secondsEast) {
  m_lZone.store(secondsEast, std::memory_order_release);
  m_bZoneFixed.store(true, std::memory_order_release);
}

void CSysAttr::useLocalTimeZone() { m_bZoneFixed.store(false, std::memory_order_release); }

}  // namespace Korvufm
