// One `fmcorr` command as main sees it: a subcommand of the program's CLI11
// app with the options it reads into, and the run. main makes one object per
// command, parses the command line, checks the configuration, then runs the
// command chosen. Main thread only; the object must outlive the parse.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace fmcorr {

class CliCommand {
 public:
  virtual ~CliCommand() = default;
  CliCommand(const CliCommand&) = delete;
  CliCommand& operator=(const CliCommand&) = delete;

  CLI::App* subcommand() const { return subcommand_; }

  // --config as given; empty when it was not.
  const std::string& configOption() const { return configOption_; }

  // What is wrong with the options that parsing cannot see, checked before
  // the configuration is looked for ("--db: ..."); empty when nothing is.
  virtual std::string optionProblem() const { return ""; }

  // Runs the command on the configuration directory found; its exit status.
  virtual int run(const std::string& configDir) = 0;

  // The exit status of a configuration failure before the run.
  virtual int failureStatus() const { return 1; }

 protected:
  CliCommand() = default;

  CLI::App* subcommand_ = nullptr;  // set by the command's constructor
  std::string configOption_;
};

}  // namespace fmcorr
