// Writes replay report pages for the browser test, filling the recorder as
// the replay does:
//   fmcorr_report_sample replay ALARMS.jsonl RESULTS.jsonl PAGE.html
//     from a replay's input and its results file: what was read and handed
//     back each second, the forest of its root IDs, and the facts an engine
//     held (the alarms read and not yet handed back or discarded);
//   fmcorr_report_sample large ROOTS PAGE.html
//     a made-up forest of ROOTS roots over two hours on two engines, one of
//     them held at its ceiling of facts for a while; csn 1 is the largest
//     root and csn 2 the first alarm masked under it.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ReplayReport.h"
#include "ReportHtml.h"
#include "fm/correlate_engine_vt.h"

namespace {

using fmcorr::ReplayReport;
using Json = nlohmann::json;

std::vector<Json> readLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << path << ": cannot be read\n";
    std::exit(1);
  }
  std::vector<Json> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

std::int64_t millis(const Json& line) {
  return static_cast<std::int64_t>(line["at"].get<double>() * 1000 + 0.5);
}

bool write(const std::string& page, const ReplayReport& report) {
  std::string error;
  if (fmcorr::writeReplayReport(page, report, error)) return true;
  std::cerr << error << "\n";
  return false;
}

int fromResults(const std::string& alarmsPath, const std::string& resultsPath, const std::string& page) {
  const std::vector<Json> alarms = readLines(alarmsPath);
  const std::vector<Json> results = readLines(resultsPath);
  ReplayReport report;
  fmcorr::ReportFigures figures;
  figures.rules = "rules.xml";
  figures.alarms = alarmsPath;
  figures.engines = 1;

  // Arrivals and departures in clock order; the facts held between them.
  std::map<std::int64_t, long> arrived, left;
  std::map<long, std::int64_t> arrivedSecond;
  std::map<long, int> levelIn;
  for (const Json& alarm : alarms) {
    const std::int64_t second = millis(alarm) / 1000;
    ++arrived[second];
    arrivedSecond[alarm["csn"].get<long>()] = second;
    levelIn[alarm["csn"].get<long>()] = alarm.value("level", 0);
  }
  for (const Json& result : results) ++left[millis(result) / 1000];
  std::set<std::int64_t> seconds;
  for (const auto& at : arrived) seconds.insert(at.first);
  for (const auto& at : left) seconds.insert(at.first);
  long held = 0;
  for (std::int64_t second : seconds) {
    if (arrived.count(second)) report.onRead(second, arrived[second]);
    held += arrived[second] - left[second];
    report.onFacts(second, 0, held);
  }

  std::map<long, std::set<long>> children;
  std::map<std::pair<long, long>, long> maskedBy;
  for (const Json& result : results) {
    const long csn = result["csn"].get<long>();
    const std::vector<long> rules = result.value("rules", std::vector<long>());
    for (long rule : rules) ++figures.firingsByRule[rule];
    if (result.value("discarded", false)) {
      ++figures.discarded;
      continue;
    }
    ++figures.handedBack;
    report.onHandedBack(millis(result) / 1000, 1);
    if (result.value("marker", 0) == -2) ++figures.clearsAdded;
    if (result.value("level", 0) != levelIn[csn]) ++figures.levelChanges;
    const std::string roots = result.value("root_id", "");
    if (roots.empty()) continue;
    // The results name no masking rule: the first that fired on the alarm stands for it.
    for (std::size_t at = 0; at < roots.size();) {
      const std::size_t comma = std::min(roots.find(',', at), roots.size());
      const long root = std::atol(roots.substr(at, comma - at).c_str());
      children[root].insert(csn);
      if (!rules.empty()) maskedBy.emplace(std::make_pair(root, csn), rules.front());
      at = comma + 1;
    }
  }
  std::set<long> masked;
  for (const auto& root : children) masked.insert(root.second.begin(), root.second.end());
  figures.masked = static_cast<long>(masked.size());
  for (const Json& result : results) {
    const long csn = result["csn"].get<long>();
    if (result.value("discarded", false) || (!masked.count(csn) && !children.count(csn))) continue;
    Korvufm::AlmRecord_t record;
    record.lCsn = static_cast<std::int32_t>(csn);
    record.setGroupId(result.value("group", 0));
    record.lAlarmId = result.value("alarm", 0);
    record.strNeFdn = result.value("ne_fdn", "");
    record.strFdn = result.value("fdn", "");
    record.setArrivedUtcTime(static_cast<std::int32_t>(arrivedSecond[csn]));
    report.onForestAlarm(record, millis(result));
  }
  figures.read = static_cast<long>(alarms.size());
  report.setForest(children, maskedBy);
  report.setFigures(figures);
  return write(page, report) ? 0 : 1;
}

int large(long roots, const std::string& page) {
  const std::int64_t start = 1767225600;  // 2026-01-01 00:00:00 UTC
  const std::int64_t seconds = 7200;
  ReplayReport report;
  fmcorr::ReportFigures figures;
  figures.rules = "large.xml";
  figures.alarms = "large.jsonl";
  figures.engines = 2;
  std::map<long, std::set<long>> children;
  std::map<std::pair<long, long>, long> maskedBy;
  long csn = 1;
  for (long root = 0; root < roots; ++root) {
    const long rootCsn = csn++;
    const std::int64_t at = start + root * seconds / roots;
    const long size = root == 0 ? 60 : 1 + root % 5;
    for (long i = 0; i < size; ++i) {
      const long child = csn++;
      const long rule = 101 + (root + i) % 8;
      // Every fourth alarm of a tree is masked under the one before it.
      const long parent = i % 4 == 3 ? child - 1 : rootCsn;
      children[parent].insert(child);
      maskedBy[{parent, child}] = rule;
      ++figures.firingsByRule[rule];
      Korvufm::AlmRecord_t record;
      record.lCsn = static_cast<std::int32_t>(child);
      record.setGroupId(1);
      record.lAlarmId = 200;
      record.strNeFdn = "NE=" + std::to_string(root % 300);
      record.strFdn = record.strNeFdn + ",Board=" + std::to_string(i % 8) + ",Port=" + std::to_string(i % 4);
      record.setArrivedUtcTime(static_cast<std::int32_t>(at));
      report.onForestAlarm(record, (at + 30) * 1000);
    }
    Korvufm::AlmRecord_t record;
    record.lCsn = static_cast<std::int32_t>(rootCsn);
    record.setGroupId(1);
    record.lAlarmId = 100;
    record.strNeFdn = record.strFdn = "NE=" + std::to_string(root % 300);
    record.setArrivedUtcTime(static_cast<std::int32_t>(at));
    report.onForestAlarm(record, (at + 60) * 1000);
    figures.masked += size;
  }
  figures.read = csn - 1;
  figures.handedBack = figures.read;
  for (std::int64_t second = start; second < start + seconds; ++second) {
    const long perSecond = static_cast<long>((figures.read + seconds - 1) / seconds);
    report.onRead(second, perSecond);
    report.onHandedBack(second + 60, perSecond);
    // Engine 1 is held at its ceiling through the second half hour.
    const bool burst = second >= start + 1800 && second < start + 3600;
    report.onFacts(second, 0, 200 + (second % 600) / 3);
    report.onFacts(second, 1, burst ? Korvufm::CCorrelateEngineVt::kMaxFacts : 150 + (second % 300));
    if (burst) figures.engineFull += 2;
  }
  report.setForest(children, maskedBy);
  report.setFigures(figures);
  return write(page, report) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "replay") return fromResults(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "large") return large(std::atol(args[1].c_str()), args[2]);
  std::cerr << "usage: fmcorr_report_sample replay ALARMS.jsonl RESULTS.jsonl PAGE.html\n"
               "       fmcorr_report_sample large ROOTS PAGE.html\n";
  return 2;
}
