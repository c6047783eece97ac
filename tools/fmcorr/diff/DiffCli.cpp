/*
 * Declares the options of the `diff` subcommand, then turns what was parsed into the DiffOptions
 * that runDiff takes. Most options are parsed straight into that structure; the two rule files and
 * the class words land in members of their own, and run() moves them over. The constructor must
 * therefore have registered the options, and the command line been parsed, before run() is called.
 */
#include "diff/DiffCli.h"

#include "common/ChildCommandLine.h"
#include "common/CliOptions.h"
#include "vtengine/VtText.h"

namespace fmcorr {

DiffCli::DiffCli(CLI::App& app) {
  subcommand_ = app.add_subcommand(
      "diff", "Replay the same alarms through two rule sets and show what changes per alarm");
  // Exactly two values are required, and run() relies on that when it indexes them without a
  // check. Their order on the command line decides which is old.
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
  // "none" is only the default shown in help: without the option the path stays empty, which
  // runDiff takes as no page.
  subcommand_
      ->add_option(
          "--report", options_.report,
          "Also write the comparison as one HTML page: the alarms whose outcome changed, old beside new, "
          "with a tab per class and a sort")
      ->type_name("REPORT.html")
      ->default_str("none");
  // The check returns an empty text for a known word, which CLI11 reads as valid; any other text
  // refuses the command line.
  subcommand_
      ->add_option("--only", only_,
                   "Print the alarms of this class alone (give it again for more): " + changeClassWords())
      ->type_name("CLASS")
      ->check([](const std::string& word) {
        ChangeClass changeClass;
        return changeClassByWord(word, changeClass)
                   ? std::string()
                   : "no class '" + vt::printableText(word) + "': the classes are " + changeClassWords();
      });
  subcommand_->add_flag(
      "--exit-code", options_.exitCode,
      "Exit 1 when an alarm's outcome changed (of the --only classes, if given) and 0 when none "
      "did; a failure then exits 3 (bad input still 2)");
  std::string classes;
  // Pads each word to 18 columns so the titles line up: "now-handed-back" has 15 letters and gets
  // 3 blanks. A word may not exceed 18 letters, since the subtraction is unsigned and would wrap.
  for (const ChangeClassInfo& info : changeClasses())
    classes += "  " + std::string(info.word) + std::string(18 - std::string(info.word).size(), ' ') +
               info.title + "\n";
  subcommand_->footer(
      "The changed alarms are counted by class, then listed class by class. An alarm changed in\n"
      "several ways is counted and listed once, under the first of these that applies:\n" +
      classes +
      "With --exit-code: 0 no alarm changed, 1 one did, 2 bad input, 3 any other failure.\n\n"
      "Example:\n"
      "  fmcorr diff --rules old.xml --rules new.xml --alarms examples/network/alarms.jsonl --report "
      "diff.html\n"
      "  fmcorr diff --rules old.xml --rules new.xml --alarms alarms.jsonl --only now-discarded --exit-code" +
      commandFooter());
}

int DiffCli::run(const std::string& configDir) {
  options_.oldRules = rules_[0];
  options_.newRules = rules_[1];
  options_.configDir = configDir;
  // Emptied first, so that running again does not list the classes twice.
  options_.only.clear();
  for (const std::string& word : only_) {
    ChangeClass changeClass;
    if (changeClassByWord(word, changeClass)) options_.only.push_back(changeClass);
  }
  return runDiff(options_, kThisProgram);
}

// With --exit-code, status 1 is taken by "an alarm changed", so a failure needs another number.
int DiffCli::failureStatus() const { return options_.exitCode ? kDiffFailureWithExitCode : 1; }

}  // namespace fmcorr
