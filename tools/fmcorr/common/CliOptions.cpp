/*
 * Builds the option validators, shared options and closing help text that subcommands attach to
 * their own CLI11 app. A validator here receives the typed text by reference, returns a message to
 * refuse it or an empty string to accept it, and may rewrite it before CLI11 converts it. The
 * rewriting takes effect through transform(), as the batch options use it, not through check().
 * Variables passed in are bound by reference, so they must outlive the parse.
 */
#include "common/CliOptions.h"

#include <charconv>
#include <cstdint>

#include "common/AlarmFile.h"

namespace fmcorr {

// Adjacent literals join at compile time, so the FMC_ macros must be string literals. The text
// ends with a newline, so an exit status can follow it directly.
const char* const kConfigFooter =
    "\n\nThe configuration directory is --config DIR, else $FMC_CONFIG, else the first that exists of\n"
    "  " FMC_CONFIG_DIR_FROM_BINDIR
    " from the directory fmcorr is in\n"
    "  " FMC_INSTALLED_CONFIG_DIR
    "\n"
#ifdef FMC_SOURCE_CONFIG_DIR
    "  " FMC_SOURCE_CONFIG_DIR "\n"
#endif
    ;

namespace {

const char* const kExitStatus =
    "Exit status: 0 done; 1 an internal, configuration or database failure; 2 bad input (options,\n"
    "settings, rule or alarm files: file, line and field are named).";

}  // namespace

std::string commandFooter() { return std::string(kConfigFooter) + kExitStatus; }

CLI::Validator atLeast(long least) {
  return CLI::Validator(
      [least](std::string& text) -> std::string {
        long value = 0;
        const char* end = text.data() + text.size();
        // from_chars skips no blanks and takes no plus sign. The end pointer test refuses trailing
        // text such as "5x", and a number too large for long sets the error code.
        const auto read = std::from_chars(text.data(), end, value);
        if (text.empty() || read.ec != std::errc() || read.ptr != end || value < least) {
          return "must be a whole number of at least " + std::to_string(least) + ", not '" + text + "'";
        }
        text = std::to_string(value);  // decimal as written: CLI11 would read "010" as octal
        return "";
      },
      "");
}

CLI::Validator csnText(bool rootsOnly) {
  return CLI::Validator(
      [rootsOnly](std::string& text) -> std::string {
        std::int32_t csn = 0;
        std::string problem;
        if (!parseCsn(text, csn, problem)) return "not a CSN: " + problem;
        if (rootsOnly && csn < 0) return "a root's CSN, 0 or more, not " + text;
        text = std::to_string(csn);  // "2e0" as 2: CLI11 then reads it plainly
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

// The default shown in the help is read from batch during this call, so the caller sets it
// beforehand.
CLI::Option* addBatch(CLI::App* command, long& batch) {
  return command
      ->add_option("--batch", batch,
                   "Most alarms in one batch: the alarms of one second of arrival, correlated at the "
                   "clock of its last arrival")
      ->type_name("N")
      ->transform(atLeast(1))
      ->capture_default_str();
}

CLI::Option* addTaskBatch(CLI::App* command, long& taskBatch) {
  return command
      ->add_option("--task-batch", taskBatch,
                   "Most alarms each engine's task hands the engine at once, at one clock (the FM server's "
                   "100); the engine reads its fact count once for them")
      ->type_name("N")
      ->transform(atLeast(1))
      ->capture_default_str();
}

}  // namespace fmcorr
