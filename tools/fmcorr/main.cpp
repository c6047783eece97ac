// fmcorr: replay recorded alarms through correlation rules, check and
// translate rule files, and compare two rule sets over the same alarms.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "DiffCommand.h"
#include "RuleCommands.h"
#include "ServerRun.h"

namespace {

const char* const kUsage =
    "usage:\n"
    "  fmcorr replay --rules RULES.xml --alarms ALARMS.jsonl [--out RESULTS.jsonl] [--config DIR]\n"
    "                [--engines N] [--db URL] [--batch N] [--trace FILE] [--quiet]\n"
    "  fmcorr check RULES.xml [--config DIR]\n"
    "  fmcorr translate RULES.xml [--rule ID] [--config DIR]\n"
    "  fmcorr diff --rules OLD.xml --rules NEW.xml --alarms ALARMS.jsonl [--config DIR] [--engines N]\n";

int usage(const std::string& problem) {
  std::cerr << "fmcorr: " << problem << "\n" << kUsage;
  return 2;
}

bool number(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  std::vector<std::string> positional, rules;
  fmcorr::ReplayOptions replay;
  long ruleId = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    auto value = [&]() { return std::string(argv[++i]); };
    if (arg == "--quiet") {
      replay.quiet = true;
    } else if (arg.rfind("--", 0) == 0 && !hasValue) {
      return usage(arg + " needs a value");
    } else if (arg == "--rules") {
      rules.push_back(value());
    } else if (arg == "--alarms") {
      replay.alarms = value();
    } else if (arg == "--out") {
      replay.out = value();
    } else if (arg == "--config") {
      replay.configDir = value();
    } else if (arg == "--db") {
      replay.dbUrl = value();
    } else if (arg == "--trace") {
      replay.traceFile = value();
    } else if (arg == "--engines" || arg == "--batch" || arg == "--rule") {
      long parsed = 0;
      if (!number(argv[i + 1], parsed) || parsed < 1) return usage(arg + " needs a whole number from 1");
      ++i;
      (arg == "--engines" ? replay.engines : arg == "--batch" ? replay.batch : ruleId) = parsed;
    } else if (arg.rfind("--", 0) == 0) {
      return usage("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }

  if (command == "replay") {
    if (rules.size() != 1 || replay.alarms.empty() || !positional.empty()) {
      return usage("replay needs one --rules and --alarms");
    }
    replay.rules = rules.front();
    return fmcorr::runReplay(replay);
  }
  if (command == "check" || command == "translate") {
    if (positional.size() != 1) return usage(command + " needs one rule file");
    return command == "check" ? fmcorr::runCheck(positional.front(), replay.configDir)
                              : fmcorr::runTranslate(positional.front(), replay.configDir, ruleId);
  }
  if (command == "diff") {
    if (rules.size() != 2 || replay.alarms.empty()) return usage("diff needs two --rules and --alarms");
    fmcorr::DiffOptions diff{rules[0], rules[1], replay.alarms, replay.configDir, replay.engines, replay.batch};
    return fmcorr::runDiff(diff, "/proc/self/exe");
  }
  return usage("unknown command " + command);
}
