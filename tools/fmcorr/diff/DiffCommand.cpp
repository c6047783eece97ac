// Each rule set is replayed by a child fmcorr of its own (the product's
// singletons start fresh), into an in-memory database; the results are then
// compared record by record. A child's own messages name file and line; the
// diff adds which of the two runs failed and which input was at fault.
#include "diff/DiffCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "common/AlarmFile.h"
#include "common/ChildCommandLine.h"
#include "common/ChildReplay.h"
#include "common/CommandFiles.h"
#include "common/ReplayResults.h"
#include "diff/DiffReport.h"
#include "report/ReportHtml.h"
#include "vtengine/VtText.h"

namespace fmcorr {

namespace {

// Whether a line of the child names `path` as the file at fault
// ("PATH:LINE: ..." or "fmcorr replay: PATH: ...").
bool names(const std::string& printed, const std::string& given) {
  const std::string path = vt::printableText(given);  // as the child prints it
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "fmcorr replay: ";
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    if (line.compare(0, path.size() + 1, path + ":") == 0) return true;
  }
  return false;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

struct Side {
  const char* name;  // "old" or "new"
  std::string rules;
  std::string results;
};

enum class Fault { kNone, kRules, kAlarms, kOther };

class Diff {
 public:
  Diff(const DiffOptions& options, std::string self) : options_(options), self_(std::move(self)) {}
  int run();
  bool changed() const { return changed_; }

 private:
  Fault replay(const Side& side, int& status);
  bool readAlarms(std::map<long, InputAlarm>& alarms, std::string& error);

  const DiffOptions& options_;
  std::string self_;
  ReplayScratchDir dir_{"fmcorr-diff"};  // the result files and a copy of standard input
  std::string alarms_;                   // the file the children read
  std::string alarmsShown_;              // how messages name it
  bool changed_ = false;                 // compared, and an alarm of the classes asked for changed
};

// One side's replay; its messages are passed on, followed by a line that
// says which run failed and which input it blames.
Fault Diff::replay(const Side& side, int& status) {
  ChildReplayRequest request;
  request.rules = side.rules;
  request.alarms = alarms_;
  request.configDir = options_.configDir;
  request.engines = options_.engines;
  request.batch = options_.batch;
  request.taskBatch = options_.taskBatch;
  ChildFiles files;
  files.printed = dir_.file(std::string(side.name) + ".printed");
  const ChildReplay child = runChildReplay(self_, childReplayArguments(request, side.results), files);
  std::string printed = child.printed;
  if (alarms_ != alarmsShown_)
    replaceAll(printed, vt::printableText(alarms_), vt::printableText(alarmsShown_));
  std::cerr << printed;
  if (!printed.empty() && printed.back() != '\n') std::cerr << "\n";
  // The replay's own status where it is one docs/fmcorr.md gives, else 1.
  status = child.abnormal.empty() && (child.status == 0 || child.status == 2) ? child.status : 1;
  if (status == 0) return Fault::kNone;

  const std::string failed = std::string("fmcorr diff: replay with the ") + side.name + " rules failed: ";
  if (!child.abnormal.empty()) {
    std::cerr << failed << vt::printableText(child.abnormal) << "\n";
    return Fault::kOther;
  }
  if (status != 2) {
    std::cerr << failed << "an internal failure (exit " << child.status << ")\n";
    return Fault::kOther;
  }
  if (names(child.printed, alarms_)) {
    std::cerr << failed << "bad input in the alarm file " << vt::printableText(alarmsShown_) << "\n";
    return Fault::kAlarms;
  }
  if (names(child.printed, side.rules)) {
    std::cerr << failed << "bad input in the " << side.name << " rule file " << vt::printableText(side.rules)
              << "\n";
    return Fault::kRules;
  }
  std::cerr << failed << "bad input (exit 2)\n";
  return Fault::kOther;
}

// Arrival, kind and level of every input alarm, read as the replay reads them.
bool Diff::readAlarms(std::map<long, InputAlarm>& alarms, std::string& error) {
  AlarmFile file(alarms_);
  if (file.read(error) && file.check(error)) {
    RecordedAlarm recorded;
    while (file.next(recorded)) {
      const Korvufm::AlmRecord_t& r = *recorded.alarm;
      alarms[r.getLogId()] = {static_cast<int>(r.cRecordType), static_cast<int>(r.cLevel), recorded.atMillis,
                              std::to_string(r.getGroupId()) + "/" + std::to_string(r.getAlarmId()),
                              r.strNeFdn};
    }
    return true;
  }
  replaceAll(error, alarms_, alarmsShown_);
  return false;
}

int Diff::run() {
  if (!dir_.made()) {
    std::cerr << "fmcorr diff: no working directory"
              << vt::printableText(dir_.base().empty() ? ": " + dir_.failure() : " in " + dir_.base())
              << "\n";
    return 1;
  }
  alarms_ = alarmsShown_ = options_.alarms;
  std::string error;
  // Before anything runs: neither the page nor what is printed may take the place of an input.
  std::vector<CommandFile> files = {{"--rules", options_.oldRules, "the old rule file", false},
                                    {"--rules", options_.newRules, "the new rule file", false},
                                    {"--alarms", options_.alarms, "the alarm file", false}};
  if (!options_.report.empty()) files.push_back({"--report", options_.report, "the report", true});
  if ((!options_.report.empty() && !checkWritableFile("the report", options_.report, error)) ||
      !checkDistinctFiles(files, error)) {
    std::cerr << "fmcorr diff: " << vt::printableText(error) << "\n";
    return 2;
  }
  // Both children read the alarms: standard input is read once, into a file.
  if (options_.alarms == "-") {
    // Closed, standard input would be the next file opened.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
      std::cerr << "fmcorr diff: standard input: cannot be read (it is closed)\n";
      return 2;
    }
    alarms_ = dir_.file("alarms.jsonl");
    alarmsShown_ = "standard input";
    std::ofstream copy(alarms_);
    // Inserting an empty buffer would set failbit: an empty input is no failure.
    if (std::cin.rdbuf()->sgetc() != std::char_traits<char>::eof()) copy << std::cin.rdbuf();
    copy.flush();
    if (!copy) {
      std::cerr << "fmcorr diff: standard input could not be copied to " << vt::printableText(alarms_)
                << "\n";
      return 1;
    }
  }
  Side before{"old", options_.oldRules, dir_.file("old.jsonl")};
  Side after{"new", options_.newRules, dir_.file("new.jsonl")};
  int status = 0, newStatus = 0;
  const Fault oldFault = replay(before, status);
  // The new rule file is checked too unless the fault is one they share.
  if (oldFault == Fault::kNone || oldFault == Fault::kRules) {
    replay(after, newStatus);
    if (status == 0) status = newStatus;
  }
  if (status != 0) {
    std::cerr << "fmcorr diff: nothing compared\n";
    return status;
  }

  std::map<long, InputAlarm> alarms;
  ReplayResults was, is;
  if (!readAlarms(alarms, error)) {
    std::cerr << "fmcorr diff: " << vt::printableText(error) << "\n";
    return 2;
  }
  if (!readResults(before.results, was, error) || !readResults(after.results, is, error)) {
    std::cerr << "fmcorr diff: the results of a replay: " << vt::printableText(error) << "\n";
    return 1;
  }
  const ReplayDiff diff = compareReplays(alarms, was, is);
  // As a path limits `git diff --exit-code`, --only limits what counts as a change.
  for (const ChangedAlarm& alarm : diff.alarmsChanged) {
    const auto& only = options_.only;
    if (only.empty() || std::find(only.begin(), only.end(), alarm.changeClass) != only.end()) changed_ = true;
  }
  printDiff(std::cout, diff, options_.only);
  // What was printed must have gone out before "changed" can be told from a failure.
  if (options_.exitCode && !std::cout.flush()) return 1;
  if (options_.report.empty()) return 0;
  const nlohmann::json page = diffPageData(diff, alarms, options_.oldRules, options_.newRules, alarmsShown_);
  if (!writeReportFile(options_.report, "fmcorr diff: " + options_.oldRules + " against " + options_.newRules,
                       page, error)) {
    std::cerr << "fmcorr diff: " << vt::printableText(error) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int runDiff(const DiffOptions& options, const std::string& self) {
  Diff diff(options, self);
  const int status = diff.run();
  if (!options.exitCode) return status;
  if (status == 1) return kDiffFailureWithExitCode;
  return status == 0 && diff.changed() ? 1 : status;
}

}  // namespace fmcorr
