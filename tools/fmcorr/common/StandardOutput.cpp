// std::cout through a writer that keeps its failure.
#include "common/StandardOutput.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

namespace fmcorr {

StandardOutput::StandardOutput()
    : writer_(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1), own_(std::cout.rdbuf(&writer_)) {}

// Flushed while `writer_` is still the buffer, then detached: std::cout outlives this object and
// must not keep a pointer to a destroyed member.
StandardOutput::~StandardOutput() {
  std::cout.flush();
  std::cout.rdbuf(own_);
}

int StandardOutput::finish(const std::string& program, int status) {
  std::cout.flush();
  // The stream's state is tested too, as it can fail with no cause recorded by the writer.
  if (writer_.failure() == 0 && std::cout) return status;
  const int cause = writer_.failure();
  std::cerr << program << ": standard output: cannot be written"
            << (cause != 0 ? std::string(" (") + std::strerror(cause) + ")" : std::string()) << "\n";
  return status != 0 ? status : 1;
}

}  // namespace fmcorr
