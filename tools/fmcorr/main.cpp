// fmcorr: replay recorded alarms through correlation rules, check and
// translate rule files, and compare two rule sets over the same alarms.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliFailure.h"
#include "common/AlarmFile.h"
#include "common/ConfigLocation.h"
#include "common/SettingsCheck.h"
#include "common/StandardOutput.h"
#include "diff/DiffCommand.h"
#include "replay/ServerRun.h"
#include "rules/RuleCommands.h"
#include "ruletest/TestCommand.h"
#include "vtengine/VtText.h"

namespace {

// The footer of every command: where the configuration is found, then the
// exit status (kExitStatus, or the command's own).
const char* const kConfigFooter =
    "\n\nThe configuration directory is --config DIR, else $FMC_CONFIG, else the first that exists of\n"
    "  " FMC_CONFIG_DIR_FROM_BINDIR
    " from the directory fmcorr is in\n"
    "  " FMC_INSTALLED_CONFIG_DIR
    "\n"
    "  " FMC_SOURCE_CONFIG_DIR "\n";
const char* const kExitStatus =
    "Exit status: 0 done; 1 an internal, configuration or database failure; 2 bad input (options,\n"
    "settings, rule or alarm files: file, line and field are named).";
const char* const kTestExitStatus =
    "Exit status: 0 every case passed; 1 a case failed, or an internal, configuration or database\n"
    "failure; 2 bad input (options, settings, test, rule or alarm files: file, line and field are named).";
const std::string kFooter = std::string(kConfigFooter) + kExitStatus;

// A whole number of at least `least`, said in words rather than as CLI11's
// range up to the largest double.
CLI::Validator atLeast(long least) {
  return CLI::Validator(
      [least](std::string& text) -> std::string {
        long value = 0;
        if (!CLI::detail::lexical_cast(text, value) || value < least) {
          return "must be a whole number of at least " + std::to_string(least) + ", not '" + text + "'";
        }
        return "";
      },
      "");
}

CLI::Option* addConfig(CLI::App* command, std::string& dir) {
  return command->add_option("--config", dir, "vt_conf.ini, fm_settings.ini and alarm_lconf.xml are here")
      ->type_name("DIR")
      ->default_str("see below");
}

CLI::Option* addEngines(CLI::App* command, long& engines) {
  return command->add_option("--engines", engines, "Correlation engines to spread rules over")
      ->type_name("N")
      ->check(CLI::Range(1L, 5L))
      ->default_str("the settings' engine_count");
}

CLI::Option* addBatch(CLI::App* command, long& batch) {
  return command
      ->add_option("--batch", batch,
                   "Most alarms in one batch: the alarms of one second of arrival, correlated at the "
                   "clock of its last arrival")
      ->type_name("N")
      ->check(atLeast(1))
      ->capture_default_str();
}

// A CSN as the alarm file writes it: decimal, 32 bits, -1 too (never 0x10 as 16).
CLI::Validator csnText(bool rootsOnly = false) {
  return CLI::Validator(
      [rootsOnly](std::string& text) -> std::string {
        std::int32_t csn = 0;
        std::string problem;
        if (!fmcorr::parseCsn(text, csn, problem)) return "not a CSN: " + problem;
        if (rootsOnly && csn < 0) return "a root's CSN, 0 or more, not " + text;
        text = std::to_string(csn);  // "2e0" as 2: CLI11 then reads it plainly
        return "";
      },
      "");
}

CLI::Option* addTaskBatch(CLI::App* command, long& taskBatch) {
  return command
      ->add_option("--task-batch", taskBatch,
                   "Most alarms each engine's task hands the engine at once, at one clock (the FM server's "
                   "100); the engine reads its fact count once for them")
      ->type_name("N")
      ->check(atLeast(1))
      ->capture_default_str();
}

// The configuration directory cannot be used: exit 1, never blaming the input.
int configFailure(const std::string& command, const std::vector<std::string>& problems) {
  for (const std::string& problem : problems)
    std::cerr << "fmcorr " << command << ": " << vt::printableText(problem) << "\n";
  return 1;
}

// Each problem of the settings where it is ("file:line: ..."); bad input.
int badSettings(const std::string& command, const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::cerr << vt::printableText(problem) << "\n";
  std::cerr << "fmcorr " << command << ": the settings have " << problems.size()
            << (problems.size() == 1 ? " problem" : " problems") << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fmcorr::StandardOutput standardOutput;  // every command's output checked at its end
  CLI::App app(
      "Replays recorded alarms through correlation rules as the FM server would, checks and "
      "translates rule files, and compares what two rule sets do to the same alarms.",
      "fmcorr");
  app.set_version_flag("--version", std::string("fmcorr ") + FMC_VERSION, "Print the version and exit");
  app.require_subcommand(1, 1);
  app.failure_message(fmcli::failureMessage);
  app.footer("Run 'fmcorr COMMAND --help' (or 'fmcorr help COMMAND') for a command's options." + kFooter);

  fmcorr::ReplayOptions replay;
  std::string configDir;
  CLI::App* replayCommand =
      app.add_subcommand("replay", "Replay recorded alarms through a rule file as the FM server would");
  replayCommand->add_option("--rules", replay.rules, "The rule file")->type_name("RULES.xml")->required();
  replayCommand->add_option("--alarms", replay.alarms, "The recorded alarms, one JSON object a line")
      ->type_name("ALARMS.jsonl")
      ->required();
  replayCommand->add_option("--out", replay.out, "Where the results go, one JSON object a line")
      ->type_name("RESULTS.jsonl")
      ->default_str("standard output");
  addConfig(replayCommand, configDir);
  addEngines(replayCommand, replay.engines);
  replayCommand
      ->add_option("--db", replay.dbUrl,
                   "The correlation-ID store: sqlite:PATH or postgresql://user@host/db, with options "
                   "such as ?busy_timeout_ms=5000 or ?statement_timeout=30000 (see the README); the "
                   "password comes from FMC_DB_PASSWORD")
      ->type_name("URL")
      ->default_str("a fresh in-memory database");
  addBatch(replayCommand, replay.batch);
  addTaskBatch(replayCommand, replay.taskBatch);
  replayCommand->add_option("--trace", replay.traceFile, "Write the library's traces to FILE")
      ->type_name("FILE")
      ->default_str("no traces");
  replayCommand->add_flag("--quiet", replay.quiet, "No summary on standard error");
  replayCommand
      ->add_option("--threads", replay.threads,
                   "3: read, correlate and write the results on threads of their own; 1: all on one "
                   "(the same results)")
      ->type_name("N")
      ->check(CLI::IsMember({1L, 3L}))
      ->capture_default_str();
  replayCommand->add_option("--report", replay.report, "Write an HTML page of the replay to FILE")
      ->type_name("FILE.html");
  replayCommand->add_flag("--stage-times", replay.stageTimes,
                          "After the summary, the seconds each stage of the replay took, on standard error");
  replayCommand
      ->add_option("--forest", replay.forestRoots,
                   "Roots the summary's correlation forest shows, largest first")
      ->type_name("N")
      ->check(atLeast(0))
      ->capture_default_str();
  replayCommand->add_option("--root", replay.forestRoot, "Show only the tree of the root with this CSN")
      ->type_name("CSN")
      ->transform(csnText(true))
      ->default_str("every root");
  replayCommand
      ->add_option("--explain", replay.explain, "After the summary, explain what happened to this alarm")
      ->type_name("CSN")
      ->transform(csnText());
  replayCommand->footer(
      "Example:\n"
      "  fmcorr replay --rules examples/network/rules.xml --alarms examples/network/alarms.jsonl \\\n"
      "                --out results.jsonl --forest 3" +
      kFooter);

  fmcorr::ReplayOptions explain;
  explain.explainOnly = true;
  CLI::App* explainCommand = app.add_subcommand(
      "explain",
      "Replay the alarms and say why each named alarm was masked, or not, discarded or its level changed");
  explainCommand->add_option("--rules", explain.rules, "The rule file")->type_name("RULES.xml")->required();
  explainCommand->add_option("--alarms", explain.alarms, "The recorded alarms, one JSON object a line")
      ->type_name("ALARMS.jsonl")
      ->required();
  explainCommand->add_option("--csn", explain.explain, "The alarm to explain (give --csn again for more)")
      ->type_name("CSN")
      ->transform(csnText())
      ->required();
  addConfig(explainCommand, configDir);
  addEngines(explainCommand, explain.engines);
  addBatch(explainCommand, explain.batch);
  addTaskBatch(explainCommand, explain.taskBatch);
  explainCommand
      ->add_option("--format", explain.explainFormat, "text, or json: an array of one object per CSN")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  explainCommand->footer(
      "Example:\n"
      "  fmcorr explain --rules examples/network/rules.xml --alarms examples/network/alarms.jsonl --csn 2" +
      kFooter);

  std::vector<std::string> checkFiles;
  bool strict = false;
  CLI::App* checkCommand =
      app.add_subcommand("check", "Check rule files: every problem with file, line and rule ID");
  checkCommand->add_option("RULES.xml", checkFiles, "The rule files, checked as one rule set")
      ->type_name("")
      ->required();
  addConfig(checkCommand, configDir);
  checkCommand->add_flag("--strict", strict, "Warnings fail the check too (exit 1)");
  checkCommand->footer("Example:\n  fmcorr check examples/network/rules.xml" + kFooter);

  std::string translateFile;
  long onlyRule = 0;
  CLI::App* translateCommand = app.add_subcommand("translate", "Print the rule-engine text of each rule");
  translateCommand->add_option("RULES.xml", translateFile, "The rule file")->type_name("")->required();
  translateCommand->add_option("--rule", onlyRule, "Only the rule with this ID")
      ->type_name("ID")
      ->check(atLeast(1))
      ->default_str("every rule");
  addConfig(translateCommand, configDir);
  translateCommand->footer("Example:\n  fmcorr translate examples/network/rules.xml --rule 101" + kFooter);

  std::vector<std::string> diffRules;
  fmcorr::DiffOptions diff;
  CLI::App* diffCommand = app.add_subcommand(
      "diff", "Replay the same alarms through two rule sets and show what changes per alarm");
  diffCommand->add_option("--rules", diffRules, "The old rule file, then the new one (give --rules twice)")
      ->type_name("RULES.xml")
      ->expected(2)
      ->required();
  diffCommand->add_option("--alarms", diff.alarms, "The recorded alarms, one JSON object a line")
      ->type_name("ALARMS.jsonl")
      ->required();
  addConfig(diffCommand, configDir);
  addEngines(diffCommand, diff.engines);
  addBatch(diffCommand, diff.batch);
  addTaskBatch(diffCommand, diff.taskBatch);
  diffCommand
      ->add_option(
          "--report", diff.report,
          "Also write the comparison as one HTML page: the alarms whose outcome changed, old beside new")
      ->type_name("REPORT.html")
      ->default_str("none");
  diffCommand->footer(
      "Example:\n"
      "  fmcorr diff --rules old.xml --rules new.xml --alarms examples/network/alarms.jsonl --report "
      "diff.html" +
      kFooter);

  std::vector<std::string> testFiles;
  CLI::App* testCommand =
      app.add_subcommand("test", "Run rule tests: alarms through rules, and the outcome expected of each");
  testCommand->add_option("TEST.yaml", testFiles, "The test files (format: docs/rule-tests.md)")
      ->type_name("")
      ->required();
  addConfig(testCommand, configDir);
  testCommand->footer("Example:\n  fmcorr test examples/network/rules.test.yaml" +
                      std::string(kConfigFooter) + kTestExitStatus);

  // "fmcorr help [COMMAND]" is "fmcorr [COMMAND] --help".
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words.front() == "help") {
    words.erase(words.begin());
    // A word that names no command is left to be refused as one.
    const bool named =
        !words.empty() &&
        !app.get_subcommands([&](CLI::App* sub) { return sub->get_name() == words.front(); }).empty();
    if (words.empty() || named) words.push_back("--help");
  }
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError& error) {
    return standardOutput.finish("fmcorr", app.exit(error) == 0 ? 0 : 2);
  }
  CLI::App* chosen = app.get_subcommands().front();
  const std::string command = chosen->get_name();
  auto finish = [&](int status) { return standardOutput.finish("fmcorr " + command, status); };

  // Before anything is opened: the database URL given, the configuration
  // directory and the settings in it.
  if (!replay.dbUrl.empty()) {
    const std::string problem = fmcorr::dbUrlProblem("--db", replay.dbUrl);
    if (!problem.empty()) {
      std::cerr << "fmcorr " << command << ": " << vt::printableText(problem) << "\n";
      return 2;
    }
  }
  std::vector<std::string> problems;
  fmcorr::ConfigLocation config;
  if (!fmcorr::locateConfig(configDir, config, problems)) return configFailure(command, problems);
  if (!fmcorr::loadSettings(config.dir, problems)) return badSettings(command, problems);

  if (chosen == replayCommand) {
    replay.configDir = config.dir;
    return finish(fmcorr::runReplay(replay));
  }
  if (chosen == explainCommand) {
    explain.configDir = config.dir;
    return finish(fmcorr::runReplay(explain));
  }
  if (chosen == checkCommand) return finish(fmcorr::runCheck(checkFiles, config.dir, strict));
  if (chosen == translateCommand) return finish(fmcorr::runTranslate(translateFile, config.dir, onlyRule));
  if (chosen == testCommand) return finish(fmcorr::runRuleTests(testFiles, config.dir, "/proc/self/exe"));
  diff.oldRules = diffRules[0];
  diff.newRules = diffRules[1];
  diff.configDir = config.dir;
  return finish(fmcorr::runDiff(diff, "/proc/self/exe"));
}
