// `fmcorr check`: its options on the program's command line, and the check
// of the rule files given. Made and run by main, on the main thread.
#pragma once

#include <vector>

#include "common/CliCommand.h"

namespace fmcorr {

class CheckCli : public CliCommand {
 public:
  explicit CheckCli(CLI::App& app);
  int run(const std::string& configDir) override;

 private:
  std::vector<std::string> files_;
  bool strict_ = false;
  std::string partitionBy_;  // "ne", or empty
};

}  // namespace fmcorr
