// fmcorr_gen: writes synthetic alarm streams (JSON Lines) and rule files
// (XML) for fmcorr to replay.
#include <cstdio>

#include "AlarmStream.h"
#include "Options.h"
#include "RuleMaker.h"

int main(int argc, char** argv) {
  fmcorr_gen::Options options;
  const int status = fmcorr_gen::parseOptions(argc, argv, options);
  if (status >= 0) return status;
  const bool written = options.command == fmcorr_gen::Command::kAlarms
                           ? fmcorr_gen::writeAlarmStream(options.alarms, stdout) >= 0
                           : fmcorr_gen::writeRuleFile(options.rules, options.seed, stdout);
  if (written) return 0;
  std::fputs("fmcorr_gen: cannot write the output\n", stderr);
  return 1;
}
