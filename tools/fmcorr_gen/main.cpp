// fmcorr_gen: writes synthetic alarm streams (JSON Lines) and rule files
// (XML) for fmcorr to replay.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "AlarmStream.h"
#include "DescribedStream.h"
#include "NetworkDescription.h"
#include "Options.h"
#include "RuleMaker.h"
#include "vtengine/VtText.h"

namespace {

// True when standard output is the file at `path` (`>> network.yaml`): the
// generator would write into what it reads.
bool outputIsFile(const char* path) {
  struct stat output {
  }, input{};
  // Device and inode together identify a file, so a symlink or another spelling of the path still
  // matches. If either call fails the answer is false, and main goes on to read the description.
  return ::fstat(STDOUT_FILENO, &output) == 0 && ::stat(path, &input) == 0 && output.st_dev == input.st_dev &&
         output.st_ino == input.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  fmcorr_gen::Options options;
  const int status = fmcorr_gen::parseOptions(argc, argv, options);
  // A negative status means carry on; zero or above is the exit code, so 0 ends the run here as a
  // success.
  if (status >= 0) return status;
  bool written = false;
  if (options.command == fmcorr_gen::Command::kRules) {
    written = fmcorr_gen::writeRuleFile(options.rules, options.seed, stdout);
  } else if (options.network.empty()) {
    // Zero still counts as written; just a negative result is a failure.
    written = fmcorr_gen::writeAlarmStream(options.alarms, stdout) >= 0;
  } else {
    // Must come before the first write to stdout, which would change the description itself.
    if (outputIsFile(options.network.c_str())) {
      std::fprintf(stderr,
                   "fmcorr_gen alarms: standard output is the network description %s: not written over\n",
                   vt::printableText(options.network).c_str());
      return 2;
    }
    fmcorr_gen::NetworkDescription network;
    try {
      network = fmcorr_gen::readNetworkDescription(options.network, options.alarms.seconds);
    } catch (const fmcorr_gen::BadDescription& bad) {
      std::fprintf(stderr, "fmcorr_gen alarms: %s\n", bad.what());
      return 2;
    }
    // The values go by position: seconds, seed, start. The seconds are the same ones the
    // description was read with.
    const fmcorr_gen::DescribedStreamSettings settings{options.alarms.seconds, options.alarms.seed,
                                                       options.alarms.startUtc};
    written = fmcorr_gen::writeDescribedStream(network, settings, stdout) >= 0;
  }
  if (written) return 0;
  // Goes to stderr, as stdout carries the stream. Exit code 1 means failed output, 2 a refused
  // description.
  std::fputs("fmcorr_gen: cannot write the output\n", stderr);
  return 1;
}
