// Recorded alarms, one JSON object a line (a file, a pipe or standard input):
// every line checked before anything is correlated, then the alarms read
// again and handed out in order. Neither pass keeps the input in memory.
// AlarmFile is what the commands use: it opens the input, keeps a copy of one
// that cannot be read twice, feeds its blocks to AlarmCheck and reads the
// lines again with AlarmBlockReader. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/AlarmLine.h"

namespace fmcorr {

class AlarmBlockReader;

class AlarmFile {
 public:
  // `path` names a file, or "-" for standard input.
  explicit AlarmFile(std::string path);
  ~AlarmFile();
  AlarmFile(const AlarmFile&) = delete;
  AlarmFile& operator=(const AlarmFile&) = delete;

  // Opens the input; false with the reason ("ALARMS: is a directory, not a
  // file of alarms"). Standard input or a pipe, which cannot be read twice,
  // gets a temporary file (unlinked at once, in $TMPDIR) that check() fills.
  bool read(std::string& error);
  // Checks every line, block by block, without keeping the input: its fields,
  // `at` never going backwards, no CSN twice. False with
  // "FILE:LINE: field 'csn': ..." for the first bad line. Up to `threads`
  // threads read a block's lines side by side (0: as many as the machine has, 8 at most).
  bool check(std::string& error, unsigned threads = 0);
  // Whether a failure of read() or check() is the input's (exit 2) rather
  // than this machine's (the temporary file: exit 1).
  bool badInput() const { return badInput_; }
  long count() const { return count_; }  // alarms, once checked
  // Alarms without `at` whose occur_utc is before the arrival above them,
  // once checked: next() has them arrive with that one.
  long late() const { return late_; }
  // Whether some alarm already names roots (root_id) of its own.
  bool namesRoots() const { return namesRoots_; }

  // The next alarm, once checked, read again from the input, arriving in
  // file order (a late one with the alarm above it); false at the
  // end, or early when a line no longer reads (as it was checked) or the
  // input cannot be read (readProblem() says why).
  bool next(RecordedAlarm& alarm);
  // The bytes of the line next() read last, as the input holds them (without
  // its line end), valid until the next call; and its number, from 1.
  std::string_view line() const { return line_; }
  long lineNumber() const;
  // next() starts again from the first alarm.
  void rewind();
  const std::string& readProblem() const { return readProblem_; }

  // The input as messages name it.
  const std::string& name() const { return name_; }

 private:
  bool makeSpool(std::string& error);
  // The next `bytes` of the input after the `carried` ones at the block's
  // start, copied to the temporary file when there is one; `got` fewer at the end.
  bool readBlock(std::string& block, std::size_t carried, std::size_t bytes, std::size_t& got,
                 std::string& error);
  // The line of the first alarm with `csn` among the checked lines; 0 when none has it.
  long firstLineOf(std::int32_t csn);

  std::string path_;
  std::string name_;
  int input_ = -1;          // read once, front to back, by check()
  int fd_ = -1;             // read again: the input when it is a file, else the temporary copy
  std::int64_t begin_ = 0;  // where the alarms start in fd_
  std::int64_t end_ = 0;    // and where the checked ones end
  long count_ = 0;
  long late_ = 0;
  std::int64_t lastAtMillis_ = 0;  // next()'s last arrival, from rewind() on
  bool namesRoots_ = false;
  bool badInput_ = true;
  std::unique_ptr<AlarmBlockReader> again_;  // next()'s reading
  std::string readProblem_;
  std::string_view line_;
};

}  // namespace fmcorr
