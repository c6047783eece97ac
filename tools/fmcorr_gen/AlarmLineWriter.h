// Writes alarms as JSON Lines, one object a line, through a large buffer,
// with the texts of the network they belong to. One thread uses one writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "AlarmNames.h"
#include "GeneratedAlarm.h"

namespace fmcorr_gen {

class AlarmLineWriter {
 public:
  // `names` (the example network's when none is given) must outlive the writer.
  explicit AlarmLineWriter(std::FILE* out);
  AlarmLineWriter(std::FILE* out, const AlarmNames& names) : out_(out), names_(names) {}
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
  const AlarmNames& names_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace fmcorr_gen
