// `fmcorr replay`: its options on the program's command line, and the replay
// they ask for. Made and run by main, on the main thread.
#pragma once

#include "common/CliCommand.h"
#include "replay/ServerRun.h"

namespace fmcorr {

class ReplayCli : public CliCommand {
 public:
  explicit ReplayCli(CLI::App& app);
  std::string optionProblem() const override;
  int run(const std::string& configDir) override;

 private:
  ReplayOptions options_;
};

}  // namespace fmcorr
