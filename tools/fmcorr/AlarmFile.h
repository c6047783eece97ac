// Recorded alarms, one JSON object a line: reading a line into an alarm
// record, with the file, line and field named when it is not one.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "host/AlmRecord.h"

namespace fmcorr {

struct RecordedAlarm {
  Korvufm::AlmHandle alarm;
  std::int64_t atMillis = 0;  // arrival time
};

class AlarmFile {
 public:
  explicit AlarmFile(std::string path);
  bool isOpen() const { return in_.is_open(); }

  // The next alarm; false at the end or on a bad line (then error() says
  // "FILE:LINE: field 'csn': ..."). Arrival times must not go backwards.
  bool next(RecordedAlarm& alarm);
  const std::string& error() const { return error_; }
  long line() const { return line_; }

 private:
  std::string path_;
  std::ifstream in_;
  std::string text_;
  long line_ = 0;
  std::int64_t lastAt_ = 0;
  std::string error_;
};

}  // namespace fmcorr
