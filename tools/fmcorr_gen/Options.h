// The command line (CLI11): "alarms" or "rules" and their options.
#pragma once

#include <cstdint>
#include <string>

#include "AlarmStream.h"

namespace fmcorr_gen {

enum class Command { kAlarms, kRules };

struct Options {
  Command command = Command::kAlarms;
  AlarmStreamSettings alarms;  // for "alarms", with the seed
  std::string network;         // for "alarms": a network description, in place of --nes and --rate
  long rules = 0;              // for "rules"
  std::uint64_t seed = 1;      // for "rules"
};

// Reads the command line into `options`. -1 when the command is to run;
// otherwise the exit status: 0 after --help or --version, 2 for a usage
// error (CLI11's message on standard error).
int parseOptions(int argc, char** argv, Options& options);

}  // namespace fmcorr_gen
