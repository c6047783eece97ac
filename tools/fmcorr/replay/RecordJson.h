// An alarm record as one line of the results file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/AlmRecord.h"

namespace fmcorr {

// The record's fields as it now holds them, the clock time it was handed
// back (`at`) and the IDs of the rules that fired on it.
std::string recordLine(const Korvufm::AlmRecord_t& record, std::int64_t atMillis,
                       const std::vector<long>& rules);
// A discarded alarm that was never handed back.
std::string discardedLine(long csn, std::int64_t atMillis, const std::vector<long>& rules);

// The same lines, each with its newline, appended to a caller's buffer: no
// object is built and nothing is allocated while the buffer has room.
void appendRecordLine(std::string& out, const Korvufm::AlmRecord_t& record, std::int64_t atMillis,
                      const std::vector<long>& rules);
void appendDiscardedLine(std::string& out, long csn, std::int64_t atMillis, const std::vector<long>& rules);

// Result lines gathered in one large buffer and written to the results in big
// writes. Whatever is still gathered is written by flush() and at the end.
class ResultLines {
 public:
  explicit ResultLines(std::ostream& to, std::size_t writeAt = std::size_t{1} << 20);
  ResultLines(const ResultLines&) = delete;
  ResultLines& operator=(const ResultLines&) = delete;
  ~ResultLines();

  void record(const Korvufm::AlmRecord_t& record, std::int64_t atMillis, const std::vector<long>& rules);
  void discarded(long csn, std::int64_t atMillis, const std::vector<long>& rules);
  // Writes what is gathered and flushes the stream, whose state tells
  // whether it was written.
  void flush();

 private:
  void writeIfFull();

  std::ostream& to_;
  std::size_t writeAt_;
  std::string buffer_;
};

}  // namespace fmcorr
