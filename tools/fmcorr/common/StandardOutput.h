// Standard output checked: from construction on, std::cout writes to
// descriptor 1 through an FdWriter (line by line on a terminal), so that a
// command whose output could not be written, whole, fails and says why.
// main() holds one for the whole run; one thread writes std::cout at a time.
#pragma once

#include <streambuf>
#include <string>

#include "common/FdWriter.h"

namespace fmcorr {

class StandardOutput {
 public:
  StandardOutput();
  ~StandardOutput();  // std::cout gets its own buffer back
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // `status` once everything written has gone out; otherwise "PROGRAM:
  // standard output: cannot be written (CAUSE)" on standard error, and 1
  // unless `status` already says the command failed.
  int finish(const std::string& program, int status);

 private:
  FdWriter writer_;
  std::streambuf* const own_;
};

}  // namespace fmcorr
