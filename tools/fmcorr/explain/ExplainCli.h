// `fmcorr explain`: its options on the program's command line, and the
// replay that explains the alarms named. Made and run by main, on the main
// thread.
#pragma once

#include "common/CliCommand.h"
#include "replay/ServerRun.h"

namespace fmcorr {

class ExplainCli : public CliCommand {
 public:
  explicit ExplainCli(CLI::App& app);
  int run(const std::string& configDir) override;

 private:
  ReplayOptions options_;
};

}  // namespace fmcorr
