// An output file written in full or not at all. The text goes to a temporary
// file beside the final one (in its directory, so that the rename stays on
// one file system), which takes the final name only when commit() has
// written and closed every byte. Until then the final name holds
// what it held before; a file never committed is removed when the object
// goes, and when SIGINT, SIGTERM or SIGHUP ends the process. Standard output
// ("-", empty or /dev/stdout) and a path that is no regular file (/dev/null, a pipe) are
// written directly. One thread writes at a time; open and commit are the
// owner's.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "common/FdWriter.h"

namespace fmcorr {

class OutputFile {
 public:
  // `what` names the content in messages: "the results", "the report".
  OutputFile(std::string path, std::string what);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with the reason ("PATH: cannot be written (CAUSE)").
  bool open(std::string& error);
  // Valid after a successful open.
  std::ostream& stream() { return *stream_; }
  // Everything written, closed and given the final name; false with the
  // reason (failure()), the temporary file removed.
  bool commit(std::string& error);
  // "PATH: WHAT could not be written (CAUSE)"; "standard output" for standard output.
  std::string failure() const;

 private:
  void discard();

  const std::string path_;
  const std::string what_;
  std::string final_;      // the name the file takes on commit (a link followed)
  std::string temporary_;  // empty when written directly
  int fd_ = -1;
  int slot_ = -1;  // in InterruptCleanup's table of files removed on a signal
  int failure_ = 0;
  std::unique_ptr<FdWriter> writer_;
  std::unique_ptr<std::ostream> stream_;
};

}  // namespace fmcorr
