#include "diff/DiffCli.h"

#include "common/ChildCommandLine.h"
#include "common/CliOptions.h"

namespace fmcorr {

DiffCli::DiffCli(CLI::App& app) {
  subcommand_ = app.add_subcommand(
      "diff", "Replay the same alarms through two rule sets and show what changes per alarm");
  subcommand_->add_option("--rules", rules_, "The old rule file, then the new one (give --rules twice)")
      ->type_name("RULES.xml")
      ->expected(2)
      ->required();
  subcommand_->add_option("--alarms", options_.alarms, "The recorded alarms, one JSON object a line")
      ->type_name("ALARMS.jsonl")
      ->required();
  addConfig(subcommand_, configOption_);
  addEngines(subcommand_, options_.engines);
  addBatch(subcommand_, options_.batch);
  addTaskBatch(subcommand_, options_.taskBatch);
  subcommand_
      ->add_option(
          "--report", options_.report,
          "Also write the comparison as one HTML page: the alarms whose outcome changed, old beside new")
      ->type_name("REPORT.html")
      ->default_str("none");
  subcommand_->footer(
      "Example:\n"
      "  fmcorr diff --rules old.xml --rules new.xml --alarms examples/network/alarms.jsonl --report "
      "diff.html" +
      commandFooter());
}

int DiffCli::run(const std::string& configDir) {
  options_.oldRules = rules_[0];
  options_.newRules = rules_[1];
  options_.configDir = configDir;
  return runDiff(options_, kThisProgram);
}

}  // namespace fmcorr
