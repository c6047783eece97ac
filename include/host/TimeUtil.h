// The server's time helpers: calendar numbers to seconds, the server's time
// zone and its daylight-saving offset. Overrides for tests sit in atomics, so
// every call is safe from any thread.
#pragma once

#include <atomic>

namespace Korvufm {

class XRFMTimeUtil {
 public:
  // `date` YYYYMMDD and `clock` HHMMSS, read as UTC, to seconds since
  // 1970-01-01. Out-of-range parts are not checked: they count on as
  // arithmetic does (month 13 is January of the next year).
  static long TimeToSeconds(long date, long clock);

  // The daylight-saving offset in seconds in force at `utcSeconds`: the
  // fixed value given to setSvrDstOffset, else 3600 when the machine's local
  // time-zone rules have daylight saving then and 0 when not.
  static long GetSvrCurrentDstOffset(long utcSeconds);

  // Steering.
  static void setSvrDstOffset(long seconds);
  static void useLocalDstRules();

 private:
  static std::atomic<bool> s_bDstFixed;
  static std::atomic<long> s_lDstOffset;
};

class CSysAttr {
 public:
  static CSysAttr* Instance();

  // The server's standard time-zone offset in seconds east of UTC: the value
  // given to setSvrTimeZone, else the machine's local zone (daylight saving
  // taken out).
  long GetSvrTimeZone() const;

  // Steering.
  void setSvrTimeZone(long secondsEast);
  void useLocalTimeZone();

 private:
  CSysAttr() = default;
  std::atomic<bool> m_bZoneFixed{false};
  std::atomic<long> m_lZone{0};
};

}  // namespace Korvufm
