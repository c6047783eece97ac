/*
 * Sets up the test subcommand, its options bound to files_ and choice_, and hands both to
 * runRuleTests once the command line is parsed. What run() returns is that function's exit status.
 */
#include "ruletest/TestCli.h"

#include "common/ChildCommandLine.h"
#include "common/CliOptions.h"
#include "ruletest/TestCommand.h"

namespace fmcorr {

namespace {

// The test's own exit status: a failing case is 1.
const char* const kTestExitStatus =
    "Exit status: 0 every case passed; 1 a case failed, or an internal, configuration or database\n"
    "failure; 2 bad input (options, settings, test, rule or alarm files: file, line and field are named).";

}  // namespace

TestCli::TestCli(CLI::App& app) {
  subcommand_ =
      app.add_subcommand("test", "Run rule tests: alarms through rules, and the outcome expected of each");
  subcommand_->add_option("TEST.yaml", files_, "The test files (format: docs/rule-tests.md)")
      ->type_name("")
      ->required();
  // One pattern is taken per --run and no further words, so in `--run 'a*' x.yaml` the file is not
  // swallowed as a second pattern. TakeAll gathers the patterns when the option is repeated.
  subcommand_
      ->add_option("--run", choice_.run,
                   "Run only the cases whose name matches this glob (* any text, ? one character; "
                   "given again: any of them); a pattern that matches no case is an error")
      ->type_name("PATTERN")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  subcommand_->add_option("--junit", choice_.junit, "Also write the outcome as JUnit XML to FILE")
      ->type_name("FILE.xml");
  addConfig(subcommand_, configOption_);
  subcommand_->footer(
      "Example:\n  fmcorr test examples/network/rules.test.yaml\n"
      "  fmcorr test --junit rule-tests.xml --run 'a board*' examples/network/rules.test.yaml" +
      std::string(kConfigFooter) + kTestExitStatus);
}

// kThisProgram is the program that the replays are started from as child processes.
int TestCli::run(const std::string& configDir) {
  return runRuleTests(files_, configDir, kThisProgram, choice_);
}

}  // namespace fmcorr
