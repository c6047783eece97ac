/*
 * Builds the `fmcorr replay` subcommand and passes what was parsed to runReplay. The constructor
 * ties the options to fields of options_, which parsing fills in place and which keep their
 * initial values where an option is absent. Once parsing is done, optionProblem can judge the
 * store URL with no configuration directory at hand. run then adds that directory and starts the
 * replay, whose result it returns.
 */
#include "replay/ReplayCli.h"

#include "common/CliOptions.h"
#include "common/SettingsCheck.h"

namespace fmcorr {

// CLI11 holds references to the bound fields and writes to them during parsing, after this
// constructor has returned. The object must therefore stay at its address until parsing is over.
ReplayCli::ReplayCli(CLI::App& app) {
  subcommand_ =
      app.add_subcommand("replay", "Replay recorded alarms through a rule file as the FM server would");
  subcommand_->add_option("--rules", options_.rules, "The rule file")->type_name("RULES.xml")->required();
  subcommand_->add_option("--alarms", options_.alarms, "The recorded alarms, one JSON object a line")
      ->type_name("ALARMS.jsonl")
      ->required();
  // default_str changes only what the help shows. Without --out the field keeps its initial value,
  // and the code that reads it has to take that as standard output.
  subcommand_->add_option("--out", options_.out, "Where the results go, one JSON object a line")
      ->type_name("RESULTS.jsonl")
      ->default_str("standard output");
  addConfig(subcommand_, configOption_);
  addEngines(subcommand_, options_.engines);
  subcommand_
      ->add_option("--db", options_.dbUrl,
                   "The correlation-ID store: sqlite:PATH or postgresql://user@host/db, with options "
                   "such as ?busy_timeout_ms=5000 or ?statement_timeout=30000 (see docs/fmcorr.md); the "
                   "password comes from FMC_DB_PASSWORD")
      ->type_name("URL")
      ->default_str("a fresh in-memory database");
  addBatch(subcommand_, options_.batch);
  addTaskBatch(subcommand_, options_.taskBatch);
  subcommand_->add_option("--trace", options_.traceFile, "Write the library's traces to FILE")
      ->type_name("FILE")
      ->default_str("no traces");
  subcommand_->add_flag("--quiet", options_.quiet, "No summary on standard error");
  // Parsing accepts 1 and 3 only, so `--threads 2` is refused before a replay starts.
  // capture_default_str reads the field now, so the help follows the initial value in
  // ReplayOptions.
  subcommand_
      ->add_option("--threads", options_.threads,
                   "3: read, correlate and write the results on threads of their own; 1: all on one "
                   "(the same results)")
      ->type_name("N")
      ->check(CLI::IsMember({1L, 3L}))
      ->capture_default_str();
  subcommand_->add_option("--report", options_.report, "Write an HTML page of the replay to FILE")
      ->type_name("FILE.html");
  subcommand_
      ->add_option("--summary-json", options_.summaryJson,
                   "Write every figure of the summary (firings per rule, stage times with --stage-times) as "
                   "JSON to FILE (keys: docs/fmcorr.md)")
      ->type_name("FILE.json");
  subcommand_->add_flag(
      "--stage-times", options_.stageTimes,
      "After the summary, the seconds each stage of the replay took and the batches' latency, on "
      "standard error");
  subcommand_
      ->add_option("--forest", options_.forestRoots,
                   "Roots the summary's correlation forest shows, largest first")
      ->type_name("N")
      ->transform(atLeast(0))
      ->capture_default_str();
  subcommand_->add_option("--root", options_.forestRoot, "Show only the tree of the root with this CSN")
      ->type_name("CSN")
      ->transform(csnText(true))
      ->default_str("every root");
  subcommand_
      ->add_option("--explain", options_.explain, "After the summary, explain what happened to this alarm")
      ->type_name("CSN")
      ->transform(csnText());
  subcommand_->footer(
      "Example:\n"
      "  fmcorr replay --rules examples/network/rules.xml --alarms examples/network/alarms.jsonl \\\n"
      "                --out results.jsonl --forest 3" +
      commandFooter());
}

// The URL given is checked before the configuration directory is looked for.
std::string ReplayCli::optionProblem() const {
  // An empty answer means no problem. Without --db there is no URL to judge, and the replay uses
  // its in-memory store.
  return options_.dbUrl.empty() ? "" : dbUrlProblem("--db", options_.dbUrl);
}

// The directory has to be in options_ before runReplay, which gets everything it needs through
// that struct.
int ReplayCli::run(const std::string& configDir) {
  options_.configDir = configDir;
  return runReplay(options_);
}

}  // namespace fmcorr
