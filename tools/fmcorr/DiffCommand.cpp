// Each rule set is replayed by a child fmcorr of its own (the product's
// singletons start fresh), into an in-memory database; the results are then
// compared alarm by alarm.
#include "DiffCommand.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace fmcorr {

namespace {

// What an alarm ended as, as far as a rule change shows.
struct Outcome {
  bool discarded = false;
  std::string roots;
  // -1 stands for no level: outcomes() uses it for a record without one, and a default Outcome has
  // it too.
  int level = -1;
  bool operator==(const Outcome& o) const {
    return discarded == o.discarded && roots == o.roots && level == o.level;
  }
  std::string text() const {
    if (discarded) return "discarded";
    return (roots.empty() ? std::string("not masked") : "masked under " + roots) + ", level " +
           std::to_string(level);
  }
};

int replayInChild(const std::string& self, const DiffOptions& options, const std::string& rules,
                  const std::string& out) {
  // Owns the texts that argv points into, so it must stay alive and unchanged until execv.
  std::vector<std::string> args = {self,         "replay",  "--rules", rules, "--alarms", options.alarms,
                                   "--out",      out,       "--config", options.configDir, "--db",
                                   "sqlite::memory:", "--batch", std::to_string(options.batch), "--quiet"};
  // At 0 or less the option is left out and the choice is the child's.
  if (options.engines > 0) {
    args.push_back("--engines");
    args.push_back(std::to_string(options.engines));
  }
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(self.c_str(), argv.data());
    // Reached only when execv failed. _Exit leaves without running exit handlers or flushing the
    // output buffers copied from the parent, which could print the parent's pending text twice.
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code; it counts as 1, so that runDiff stops.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::map<long, Outcome> outcomes(const std::string& file) {
  std::map<long, Outcome> result;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded()) continue;
    Outcome& outcome = result[record.value("csn", 0L)];  // the last record of an alarm holds
    // All three fields are set on each record, so nothing of an earlier one remains. A discarded
    // line has neither root_id nor level and gets an empty text and -1.
    outcome.discarded = record.value("discarded", false);
    outcome.roots = record.value("root_id", std::string());
    outcome.level = record.value("level", -1);
  }
  return result;
}

}  // namespace

int runDiff(const DiffOptions& options, const std::string& self) {
  // The process ID keeps two diffs running at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fmcorr-diff-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string before = (dir / "old.jsonl").string(), after = (dir / "new.jsonl").string();
  int status = replayInChild(self, options, options.oldRules, before);
  // The new rules are replayed only when the old ones succeeded; the first failing child's status
  // becomes the command's own.
  if (status == 0) status = replayInChild(self, options, options.newRules, after);
  if (status != 0) {
    std::filesystem::remove_all(dir);
    return status;
  }
  const std::map<long, Outcome> old = outcomes(before), now = outcomes(after);
  // Both results are in memory by now, so the files can go before the comparison.
  std::filesystem::remove_all(dir);
  long changed = 0;
  for (const auto& [csn, was] : old) {
    auto found = now.find(csn);
    // An alarm the new replay did not hand back compares as "not masked, level -1".
    const Outcome is = found == now.end() ? Outcome{} : found->second;
    if (was == is) continue;
    ++changed;
    std::cout << "csn " << csn << ": " << was.text() << " -> " << is.text() << "\n";
  }
  std::cout << changed << " of " << old.size() << " alarms change\n";
  return 0;
}

}  // namespace fmcorr
