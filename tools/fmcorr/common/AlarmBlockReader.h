// The lines of an open file between two offsets, read again in blocks of
// 1 MiB with pread (the file's own offset is left alone), numbered from 1.
// It keeps at most a block and a line in memory. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fmcorr {

class AlarmBlockReader {
 public:
  AlarmBlockReader(int fd, std::int64_t begin, std::int64_t end) : fd_(fd), next_(begin), end_(end) {}

  // The next line that is not blank, valid until the next call; false at the
  // end, or with `problem` when the file cannot be read.
  bool next(std::string_view& line, std::string& problem);
  long lineNumber() const { return lineNumber_; }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  bool fill(std::string& problem);

  int fd_;
  std::int64_t next_;
  std::int64_t end_;
  std::string buffer_;
  std::size_t position_ = 0;
  long lineNumber_ = 0;
};

}  // namespace fmcorr
