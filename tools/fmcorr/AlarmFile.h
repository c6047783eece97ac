// Recorded alarms, one JSON object a line: the whole input read once (a file,
// a pipe or standard input), every line checked before anything is
// correlated, then the alarms handed out in order from memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/AlmRecord.h"

namespace fmcorr {

struct RecordedAlarm {
  Korvufm::AlmHandle alarm;
  std::int64_t atMillis = 0;  // arrival time
};

// One line to an alarm record, with every field checked on its own (the
// checks across lines are AlarmFile's). The JSON reader behind it is this
// function's alone, so that a faster one can take its place. False with the
// problem ("field 'csn': ...") when the line is not an alarm.
bool parseAlarmLine(std::string_view line, RecordedAlarm& alarm, std::string& problem);

// The keys an alarm line may hold, in the README's order.
const char* const* alarmKeys();

class AlarmFile {
 public:
  // `path` names a file, or "-" for standard input.
  explicit AlarmFile(std::string path);

  // Reads the whole input; false with the reason ("ALARMS: is a directory").
  bool read(std::string& error);
  // Checks every line: its fields, arrival times never going backwards, no
  // CSN twice. False with "FILE:LINE: field 'csn': ..." for the first bad line.
  bool check(std::string& error);
  long count() const { return count_; }  // alarms, once checked

  // The next alarm, once checked; false at the end.
  bool next(RecordedAlarm& alarm);

  // The input as messages name it.
  const std::string& name() const { return name_; }

 private:
  // The next line that is not blank, from `position_`; false at the end.
  bool nextLine(std::string_view& line);

  std::string path_;
  std::string name_;
  std::string text_;
  std::size_t position_ = 0;
  long line_ = 0;
  long count_ = 0;
};

}  // namespace fmcorr
