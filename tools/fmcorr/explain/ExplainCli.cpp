/*
 * Declares the options of the `explain` subcommand and binds them to one ReplayOptions, which the
 * command-line parser fills. Once parsing is done, run adds the configuration directory and hands
 * the options to runReplay, whose result is the command's exit value.
 */
#include "explain/ExplainCli.h"

#include "common/CliOptions.h"

namespace fmcorr {

// The parser keeps references to the members of options_, so this object must stay where it is
// until parsing has finished.
ExplainCli::ExplainCli(CLI::App& app) {
  options_.explainOnly = true;
  subcommand_ = app.add_subcommand(
      "explain",
      "Replay the alarms and say why each named alarm was masked, or not, discarded or its level changed");
  subcommand_->add_option("--rules", options_.rules, "The rule file")->type_name("RULES.xml")->required();
  subcommand_->add_option("--alarms", options_.alarms, "The recorded alarms, one JSON object a line")
      ->type_name("ALARMS.jsonl")
      ->required();
  subcommand_->add_option("--csn", options_.explain, "The alarm to explain (give --csn again for more)")
      ->type_name("CSN")
      ->transform(csnText())
      ->required();
  addConfig(subcommand_, configOption_);
  addEngines(subcommand_, options_.engines);
  addBatch(subcommand_, options_.batch);
  addTaskBatch(subcommand_, options_.taskBatch);
  // capture_default_str reads the value explainFormat has now, so a default must be set before
  // this call to show in the help.
  subcommand_->add_option("--format", options_.explainFormat, "text, or json: an array of one object per CSN")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  subcommand_->footer(
      "Example:\n"
      "  fmcorr explain --rules examples/network/rules.xml --alarms examples/network/alarms.jsonl --csn 2" +
      commandFooter());
}

int ExplainCli::run(const std::string& configDir) {
  options_.configDir = configDir;
  return runReplay(options_);
}

}  // namespace fmcorr
