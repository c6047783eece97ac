// Checking the files a replay names.
#include "replay/ReplayFiles.h"

#include <vector>

#include "common/CommandFiles.h"
#include "host/DbUrl.h"
#include "replay/ServerRun.h"

namespace fmcorr {

// The checks run in order and the first failure returns with its reason in `error`. The rule file
// and the database are only compared with the others here, not tested for access.
bool checkReplayFiles(const ReplayOptions& options, std::string& error) {
  const std::string& out = options.out;
  const std::string& trace = options.traceFile;
  const std::string& report = options.report;
  if (options.alarms != "-" && !checkReadableFile(options.alarms, error)) return false;
  if (!namesStandardOutput(out) && !checkWritableFile("results", out, error)) return false;
  if (!trace.empty() && !checkWritableFile("traces", trace, error)) return false;
  if (!report.empty() && !checkWritableFile("the report", report, error)) return false;
  const std::string& summaryJson = options.summaryJson;
  // Both outputs on one stream would mix the summary's JSON with the result lines. Either one
  // alone may go to standard output.
  if (!summaryJson.empty() && namesStandardOutput(summaryJson) && namesStandardOutput(out)) {
    error = "--summary-json " + summaryJson +
            ": standard output carries the results; name a file, or "
            "send the results to one with --out";
    return false;
  }
  if (!summaryJson.empty() && !namesStandardOutput(summaryJson) &&
      !checkWritableFile("the summary", summaryJson, error))
    return false;

  // The last field tells whether the run writes the file. A database opened read-only counts as an
  // input, like the rules.
  std::vector<CommandFile> files = {{"--rules", options.rules, "the rule file", false},
                                    {"--alarms", options.alarms, "the alarm file", false},
                                    {"--out", out, "the results file", true}};
  if (!trace.empty()) files.push_back({"--trace", trace, "the trace file", true});
  if (!report.empty()) files.push_back({"--report", report, "the report", true});
  if (!summaryJson.empty()) files.push_back({"--summary-json", summaryJson, "the summary", true});
  DbUrl url;
  std::string problem;
  // Only an SQLite store kept in a file has a path that could clash with another. A URL that does
  // not parse is passed over, as optionProblem is what judges the URL for replay.
  if (!options.dbUrl.empty() && DbUrl::parse(options.dbUrl, url, problem) &&
      url.backend == DbBackend::Sqlite && !url.inMemory()) {
    files.push_back({"--db", url.path, "the database", !url.readOnly});
  }
  return checkDistinctFiles(files, error);
}

}  // namespace fmcorr
