// The command line (CLI11): help, defaults and errors as fmcorr gives them.
#include "Options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <string>

#include "cli/CliFailure.h"

namespace fmcorr_gen {

namespace {

// Alarm times are 32-bit in the alarm record; leave room for clears and local times.
constexpr long long kLastStart = 2147483647LL - 86400;

// A CLI11 validator accepts by returning an empty string; other text is the error. The *end test
// refuses trailing characters, as in "5x", and isfinite refuses "inf" and numbers too large for a
// double.
const CLI::Validator kPositiveReal(
    [](std::string& text) {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      return !text.empty() && *end == '\0' && std::isfinite(value) && value > 0 ? std::string()
                                                                                : "must be a number above 0";
    },
    "above 0");

// SECOND:COUNT, both whole numbers: COUNT from 1 to kMostBurstAlarms.
constexpr long kMostBurstAlarms = 1000000;
// Splits at the first colon: "1800:50000" gives second 1800 and count 50000, while "1:2:3" fails
// because "2:3" is not all digits. Signs and spaces fail the same way. Both outputs are already
// written when the count turns out to be out of range, so use them only after true.
bool readBurst(const std::string& text, long long& second, long& count) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::string secondText = text.substr(0, colon), countText = text.substr(colon + 1);
  for (const std::string* part : {&secondText, &countText}) {
    if (part->size() > 12 || part->find_first_not_of("0123456789") != std::string::npos) return false;
  }
  second = std::stoll(secondText);
  count = std::stol(countText);
  return count >= 1 && count <= kMostBurstAlarms;
}

// Only checks the text; the parsed numbers are dropped here, and parseOptions reads them again
// once the command line is accepted.
const CLI::Validator kBurst(
    [](std::string& text) {
      long long second = 0;
      long count = 0;
      return readBurst(text, second, count) ? std::string()
                                            : "must be SECOND:COUNT: a second from 0, and 1 to " +
                                                  std::to_string(kMostBurstAlarms) + " alarms";
    },
    "");

}  // namespace

// Parses into locals, then checks what depends on several options together, and copies to options
// last. When a usage error, --help or --version ends the run, options is left as it came in.
int parseOptions(int argc, char** argv, Options& options) {
  CLI::App app(
      "Writes synthetic alarm streams (JSON Lines) and rule files (XML) for fmcorr to replay. "
      "The same arguments always give the same file.",
      "fmcorr_gen");
  app.set_version_flag("--version", std::string("fmcorr_gen ") + FMC_VERSION, "Print the version and exit");
  app.require_subcommand(1, 1);
  app.failure_message(fmcli::failureMessage);
  app.footer(
      "Run 'fmcorr_gen COMMAND --help' for a command's options.\n"
      "Exit status: 0 done; 1 the output could not be written; 2 bad options.");

  // The locals are long long so that the ranges below are checked before any narrowing. start has
  // to hold its default before --start is declared, since capture_default_str shows the value of
  // that moment in the help.
  long long nes = 0, seconds = 0, alarmSeed = 1, start = options.alarms.startUtc, ruleSeed = 1, rules = 0;
  double rate = 0;
  std::string burst, network;
  CLI::App* alarms =
      app.add_subcommand("alarms", "Write an alarm stream of a synthetic network to standard output");
  CLI::Option* networkOption =
      alarms
          ->add_option("--network", network,
                       "Generate for the network this YAML file describes (its NEs, alarm kinds, patterns "
                       "and bursts: tools/fmcorr_gen/README.md), in place of --nes and --rate")
          ->type_name("FILE");
  CLI::Option* nesOption =
      alarms->add_option("--nes", nes, "Network elements NE=1 ... NE=N (required without --network)")
          ->type_name("N")
          ->check(CLI::Range(1LL, 1000000LL));
  alarms->add_option("--seconds", seconds, "Seconds of alarms")
      ->type_name("S")
      ->required()
      ->check(CLI::Range(1LL, kLastStart));
  CLI::Option* rateOption =
      alarms
          ->add_option("--rate", rate,
                       "Alarms a second on average, clears included (required without --network)")
          ->type_name("R")
          ->check(kPositiveReal);
  alarms->add_option("--seed", alarmSeed, "Seed of the random source")->type_name("X")->capture_default_str();
  alarms->add_option("--start", start, "Start time, seconds since 1970 UTC (2026-01-01 00:00:00 UTC)")
      ->type_name("UTC")
      ->check(CLI::Range(0LL, kLastStart))
      ->capture_default_str();
  CLI::Option* burstOption =
      alarms
          ->add_option(
              "--burst", burst,
              "Add COUNT alarms (a storm: NEs in turn losing power, their boards and ports "
              "unreachable) arriving in the second SECOND after the start (0 to S-1); none by default")
          ->type_name("SECOND:COUNT")
          ->check(kBurst);
  // Exclusion works both ways in CLI11, so the order of the options on the command line does not
  // matter. --seconds, --seed and --start remain usable with --network.
  networkOption->excludes(nesOption)->excludes(rateOption)->excludes(burstOption);
  alarms->footer(
      "Example:\n  fmcorr_gen alarms --nes 20 --seconds 3600 --rate 1 --seed 2026 > alarms.jsonl\n"
      "  fmcorr_gen alarms --nes 500 --seconds 3600 --rate 272 --burst 1800:50000 > burst.jsonl\n"
      "  fmcorr_gen alarms --network examples/network/network.yaml --seconds 3600 > alarms.jsonl");

  CLI::App* ruleCommand =
      app.add_subcommand("rules", "Write a rule file over the synthetic network's alarm kinds");
  // The upper limit fits a 32-bit long, whose largest value is 2147483647, so the cast to long
  // further down loses nothing.
  ruleCommand->add_option("--rules", rules, "Rules, IDs 1 ... K")
      ->type_name("K")
      ->required()
      ->check(CLI::Range(1LL, 2000000000LL));
  ruleCommand->add_option("--seed", ruleSeed, "Seed of the random source")
      ->type_name("X")
      ->capture_default_str();
  ruleCommand->footer("Example:\n  fmcorr_gen rules --rules 1000 --seed 11 > rules.xml");

  try {
    app.parse(argc, argv);
    if (alarms->parsed() && network.empty()) {
      // --nes and --rate cannot be marked required() when declared, because they are needed only
      // without --network. count() tells whether an option was given, whatever its value.
      for (const CLI::Option* option : {nesOption, rateOption}) {
        if (option->count() == 0) throw CLI::RequiredError(option->get_name() + " (or --network FILE)");
      }
    }
    // Each value may reach kLastStart by itself, so the sum needs its own check: a start of
    // 2147397247 passes its range, but even one second more is refused. In long long the sum
    // cannot overflow.
    if (alarms->parsed() && start + seconds > kLastStart) {
      throw CLI::ValidationError("--start and --seconds", "leave the 32-bit time range");
    }
    long long burstSecond = 0;
    long burstAlarms = 0;
    if (!burst.empty() && readBurst(burst, burstSecond, burstAlarms)) {
      // Seconds count from 0, so with --seconds 3600 the last one a burst can fall in is 3599.
      if (burstSecond >= seconds) {
        throw CLI::ValidationError("--burst", "second " + std::to_string(burstSecond) +
                                                  " is not within --seconds " + std::to_string(seconds));
      }
      options.alarms.burstSecond = burstSecond;
      options.alarms.burstAlarms = burstAlarms;
    }
  } catch (const CLI::ParseError& error) {
    // The errors thrown above take the same path as CLI11's own, so they are printed in the same
    // form. exit gives 0 for help and version; its various error codes all become 2.
    return app.exit(error) == 0 ? 0 : 2;
  }
  if (alarms->parsed()) {
    options.command = Command::kAlarms;
    // Fits an int, as the option's range ends at 1000000; without --nes it is 0 and
    // options.network is set instead.
    options.alarms.nes = static_cast<int>(nes);
    options.alarms.seconds = seconds;
    options.alarms.rate = rate;
    // The seed has no range check: a negative one wraps, so -1 becomes the largest 64-bit value
    // and is still a usable seed.
    options.alarms.seed = static_cast<std::uint64_t>(alarmSeed);
    options.alarms.startUtc = start;
    options.network = network;
  } else {
    options.command = Command::kRules;
    options.rules = static_cast<long>(rules);
    options.seed = static_cast<std::uint64_t>(ruleSeed);
  }
  return -1;
}

}  // namespace fmcorr_gen
