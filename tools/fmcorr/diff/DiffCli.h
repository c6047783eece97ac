// `fmcorr diff`: its options on the program's command line, and the
// comparison of the two rule sets given. Made and run by main, on the main
// thread.
#pragma once

#include <vector>

#include "common/CliCommand.h"
#include "diff/DiffCommand.h"

namespace fmcorr {

class DiffCli : public CliCommand {
 public:
  explicit DiffCli(CLI::App& app);
  int run(const std::string& configDir) override;
  int failureStatus() const override;

 private:
  std::vector<std::string> rules_;  // the old rule file, then the new one
  std::vector<std::string> only_;   // --only, as words
  DiffOptions options_;
};

}  // namespace fmcorr
