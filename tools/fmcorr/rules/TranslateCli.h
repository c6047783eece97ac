// `fmcorr translate`: its options on the program's command line, and the
// translation of the rule file given. Made and run by main, on the main
// thread.
#pragma once

#include "common/CliCommand.h"

namespace fmcorr {

class TranslateCli : public CliCommand {
 public:
  explicit TranslateCli(CLI::App& app);
  int run(const std::string& configDir) override;

 private:
  std::string file_;
  long onlyRule_ = 0;  // 0: every rule
};

}  // namespace fmcorr
