// fmcorr_gen: writes synthetic alarm streams (JSON Lines) and rule files
// (XML) for fmcorr to replay.
#include <cstdio>

#include "AlarmStream.h"
#include "DescribedStream.h"
#include "NetworkDescription.h"
#include "Options.h"
#include "RuleMaker.h"

int main(int argc, char** argv) {
  fmcorr_gen::Options options;
  const int status = fmcorr_gen::parseOptions(argc, argv, options);
  if (status >= 0) return status;
  bool written = false;
  if (options.command == fmcorr_gen::Command::kRules) {
    written = fmcorr_gen::writeRuleFile(options.rules, options.seed, stdout);
  } else if (options.network.empty()) {
    written = fmcorr_gen::writeAlarmStream(options.alarms, stdout) >= 0;
  } else {
    fmcorr_gen::NetworkDescription network;
    try {
      network = fmcorr_gen::readNetworkDescription(options.network, options.alarms.seconds);
    } catch (const fmcorr_gen::BadDescription& bad) {
      std::fprintf(stderr, "fmcorr_gen alarms: %s\n", bad.what());
      return 2;
    }
    const fmcorr_gen::DescribedStreamSettings settings{options.alarms.seconds, options.alarms.seed,
                                                       options.alarms.startUtc};
    written = fmcorr_gen::writeDescribedStream(network, settings, stdout) >= 0;
  }
  if (written) return 0;
  std::fputs("fmcorr_gen: cannot write the output\n", stderr);
  return 1;
}
