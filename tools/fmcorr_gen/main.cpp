// fmcorr_gen: writes synthetic alarm streams (JSON Lines) and rule files
// (XML) for fmcorr to replay.
#include <cstdio>
#include <cstring>
#include <string>

#include "AlarmStream.h"
#include "Options.h"
#include "RuleMaker.h"

namespace {

const char* kUsage =
    "usage: fmcorr_gen alarms --nes N --seconds S --rate R [--seed X] [--start UTC] > alarms.jsonl\n"
    "       fmcorr_gen rules --rules K [--seed X] > rules.xml\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "fmcorr_gen: %s\n%s", message.c_str(), kUsage);
  return 1;
}

int runAlarms(const fmcorr_gen::Options& options) {
  std::string error;
  long long nes = 0, seconds = 0, seed = 0, start = 0;
  double rate = 0;
  fmcorr_gen::AlarmStreamSettings settings;
  if (!options.integer("nes", 0, nes, error) || !options.integer("seconds", 0, seconds, error) ||
      !options.real("rate", 0, rate, error) || !options.integer("seed", 1, seed, error) ||
      !options.integer("start", settings.startUtc, start, error))
    return fail(error);
  if (!options.has("nes") || !options.has("seconds") || !options.has("rate"))
    return fail("alarms needs --nes, --seconds and --rate");
  if (nes < 1 || nes > 1000000) return fail("--nes must be from 1 to 1000000");
  if (seconds < 1) return fail("--seconds must be at least 1");
  if (!(rate > 0)) return fail("--rate must be above 0");
  // Times are 32-bit in the alarm record; leave room for clears and local times.
  if (start < 0 || start + seconds > 2147483647LL - 86400) return fail("--start and --seconds leave the 32-bit time range");
  settings.nes = static_cast<int>(nes);
  settings.seconds = seconds;
  settings.rate = rate;
  settings.seed = static_cast<std::uint64_t>(seed);
  settings.startUtc = start;
  if (fmcorr_gen::writeAlarmStream(settings, stdout) < 0) return fail("cannot write the output");
  return 0;
}

int runRules(const fmcorr_gen::Options& options) {
  std::string error;
  long long count = 0, seed = 0;
  if (!options.integer("rules", 0, count, error) || !options.integer("seed", 1, seed, error)) return fail(error);
  if (!options.has("rules")) return fail("rules needs --rules");
  if (count < 1 || count > 2000000000) return fail("--rules must be from 1 to 2000000000");
  if (!fmcorr_gen::writeRuleFile(static_cast<long>(count), static_cast<std::uint64_t>(seed), stdout))
    return fail("cannot write the output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("no command");
  const std::string command = argv[1];
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  fmcorr_gen::Options options;
  std::string error;
  if (command == "alarms") {
    if (!options.parse(argc, argv, 2, "nes seconds rate seed start", error)) return fail(error);
    return runAlarms(options);
  }
  if (command == "rules") {
    if (!options.parse(argc, argv, 2, "rules seed", error)) return fail(error);
    return runRules(options);
  }
  return fail("unknown command '" + command + "'");
}
