// `fmcorr test`: its options on the program's command line, and the run of
// the rule tests given. Made and run by main, on the main thread.
#pragma once

#include <vector>

#include "common/CliCommand.h"
#include "ruletest/TestCommand.h"

namespace fmcorr {

class TestCli : public CliCommand {
 public:
  explicit TestCli(CLI::App& app);
  int run(const std::string& configDir) override;

 private:
  std::vector<std::string> files_;
  RuleTestChoice choice_;
};

}  // namespace fmcorr
