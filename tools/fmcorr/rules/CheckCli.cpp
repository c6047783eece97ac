/*
 * Registers the check command with its options and later runs it with what was parsed. The
 * constructor binds each option to a member, parsing fills those members, and run passes them to
 * runCheck, so run has meaningful input only after parsing.
 */
#include "rules/CheckCli.h"

#include "common/CliOptions.h"
#include "rules/RuleCommands.h"

namespace fmcorr {

CheckCli::CheckCli(CLI::App& app) {
  subcommand_ = app.add_subcommand("check", "Check rule files: every problem with file, line and rule ID");
  // CLI11 keeps a reference to the bound member, so this object must stay in place until parsing
  // is over.
  subcommand_->add_option("RULES.xml", files_, "The rule files, checked as one rule set")
      ->type_name("")
      ->required();
  addConfig(subcommand_, configOption_);
  subcommand_->add_flag("--strict", strict_, "Warnings fail the check too (exit 1)");
  subcommand_
      ->add_option("--partition-by", partitionBy_,
                   "Also prove that the rules may be split over servers by NE: every rule with several "
                   "objects ties them to one NE by its conditions; the rules that do not are named (exit 1)")
      ->type_name("KEY")
      ->check(CLI::IsMember({"ne"}));
  subcommand_->footer("Example:\n  fmcorr check examples/network/rules.xml" + commandFooter());
}

int CheckCli::run(const std::string& configDir) {
  // The parser admits no value but ne; without the option the string stays empty and the partition
  // proof is left out.
  return runCheck(files_, configDir, strict_, partitionBy_ == "ne");
}

}  // namespace fmcorr
