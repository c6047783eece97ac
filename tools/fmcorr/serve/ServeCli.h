// `fmcorr serve`: its options on the program's command line. Without
// --partition the process is the supervisor (leases, one worker process per
// partition held, /metrics); with it, one partition's worker, started so by
// a supervisor. Made and run by main, on the main thread.
#pragma once

#include "common/CliCommand.h"
#include "serve/Supervisor.h"

namespace fmcorr {

class ServeCli : public CliCommand {
 public:
  explicit ServeCli(CLI::App& app);
  std::string optionProblem() const override;
  int run(const std::string& configDir) override;

 private:
  SupervisorOptions options_;
  int partition_ = -1;  // -1: the supervisor
};

// What is wrong with a --metrics address ("host:port"); empty when nothing is.
std::string metricsAddressProblem(const std::string& address);

}  // namespace fmcorr
