// Writes alarms as JSON Lines, one object a line, through a large buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "GeneratedAlarm.h"

namespace fmcorr_gen {

class AlarmLineWriter {
 public:
  explicit AlarmLineWriter(std::FILE* out) : out_(out) {}
  ~AlarmLineWriter() { flush(); }
  AlarmLineWriter(const AlarmLineWriter&) = delete;
  AlarmLineWriter& operator=(const AlarmLineWriter&) = delete;

  void write(const GeneratedAlarm& alarm, std::int32_t csn);
  // False when the output could not take everything written so far.
  bool flush();

 private:
  void number(const char* name, long long value);
  std::string& text(const char* name);  // opens a text field; the caller appends plain text and closes it

  std::FILE* out_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace fmcorr_gen
