/*
 * Binds the translate subcommand's options to the object's own members, so the object must stay in
 * place until the command line is parsed and run() may be called only afterwards; onlyRule_ left
 * at 0 translates every rule.
 */
#include "rules/TranslateCli.h"

#include "common/CliOptions.h"
#include "rules/RuleCommands.h"

namespace fmcorr {

TranslateCli::TranslateCli(CLI::App& app) {
  subcommand_ = app.add_subcommand("translate", "Print the rule-engine text of each rule");
  subcommand_->add_option("RULES.xml", file_, "The rule file")->type_name("")->required();
  subcommand_->add_option("--rule", onlyRule_, "Only the rule with this ID")
      ->type_name("ID")
      ->transform(atLeast(1))
      ->default_str("every rule");
  addConfig(subcommand_, configOption_);
  subcommand_->footer("Example:\n  fmcorr translate examples/network/rules.xml --rule 101" + commandFooter());
}

int TranslateCli::run(const std::string& configDir) { return runTranslate(file_, configDir, onlyRule_); }

}  // namespace fmcorr
