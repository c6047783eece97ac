// One `fmcorr replay` in a child process of its own, its printed lines kept.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

struct ChildReplay {
  int status = 1;        // the child's exit status; 1 when it did not start or end normally
  std::string abnormal;  // why it did not exit by itself ("ended by signal 6"); empty when it did
  std::string printed;   // what it wrote on standard output and error
};

// Runs `self` with `arguments` (without the program name); standard output
// and error go to `printedFile`, which is read back into `printed`.
ChildReplay runChildReplay(const std::string& self, const std::vector<std::string>& arguments,
                           const std::string& printedFile);

}  // namespace fmcorr
