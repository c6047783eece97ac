// fmcorr: replay recorded alarms through correlation rules, check and
// translate rule files, and compare two rule sets over the same alarms.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliFailure.h"
#include "common/CliOptions.h"
#include "common/ConfigLocation.h"
#include "common/SettingsCheck.h"
#include "common/StandardOutput.h"
#include "diff/DiffCli.h"
#include "explain/ExplainCli.h"
#include "replay/ReplayCli.h"
#include "rules/CheckCli.h"
#include "rules/TranslateCli.h"
#include "ruletest/TestCli.h"
#include "serve/ServeCli.h"
#include "stream/PublishCli.h"
#include "stream/RecordsCli.h"
#include "vtengine/VtText.h"

namespace {

// The configuration directory cannot be used: a failure (1), never blaming the input.
int configFailure(const std::string& command, const std::vector<std::string>& problems, int status) {
  for (const std::string& problem : problems)
    std::cerr << "fmcorr " << command << ": " << vt::printableText(problem) << "\n";
  return status;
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
  app.footer("Run 'fmcorr COMMAND --help' (or 'fmcorr help COMMAND') for a command's options." +
             fmcorr::commandFooter());

  // Each command adds its subcommand and options; their order is the help's.
  std::vector<std::unique_ptr<fmcorr::CliCommand>> commands;
  commands.push_back(std::make_unique<fmcorr::ReplayCli>(app));
  commands.push_back(std::make_unique<fmcorr::ExplainCli>(app));
  commands.push_back(std::make_unique<fmcorr::CheckCli>(app));
  commands.push_back(std::make_unique<fmcorr::TranslateCli>(app));
  commands.push_back(std::make_unique<fmcorr::DiffCli>(app));
  commands.push_back(std::make_unique<fmcorr::TestCli>(app));
  commands.push_back(std::make_unique<fmcorr::ServeCli>(app));
  commands.push_back(std::make_unique<fmcorr::PublishCli>(app));
  commands.push_back(std::make_unique<fmcorr::RecordsCli>(app));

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
  fmcorr::CliCommand& selected = **std::find_if(commands.begin(), commands.end(), [&](const auto& candidate) {
    return candidate->subcommand() == chosen;
  });
  const std::string command = chosen->get_name();
  auto finish = [&](int status) { return standardOutput.finish("fmcorr " + command, status); };

  // Before anything is opened: what the options name (such as the database
  // URL), the configuration directory and the settings in it.
  const std::string problem = selected.optionProblem();
  if (!problem.empty()) {
    std::cerr << "fmcorr " << command << ": " << vt::printableText(problem) << "\n";
    return 2;
  }
  std::vector<std::string> problems;
  fmcorr::ConfigLocation config;
  if (!fmcorr::locateConfig(selected.configOption(), config, problems))
    return configFailure(command, problems, selected.failureStatus());
  if (!fmcorr::loadSettings(config.dir, problems)) return badSettings(command, problems);
  return finish(selected.run(config.dir));
}
