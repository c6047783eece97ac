// Writes a large replay report page for the browser test, filling the
// recorder as the replay does (the example's page comes from the replay):
//   fmcorr_report_sample large ROOTS PAGE.html [DATA_BYTES [OUTCOMES]]
//     a made-up forest of ROOTS roots over two hours on two engines, one of
//     them held at its ceiling of facts for a while; csn 1 is the largest
//     root and csn 2 the first alarm masked under it; CSNs run on from 1
//     without a gap, every alarm masked but the roots. DATA_BYTES: the page
//     lists its alarms within so many bytes of data (else the default; 0
//     too); OUTCOMES: it holds the outcomes of so many alarms.
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fm/correlate_engine_vt.h"
#include "report/ReplayReport.h"
#include "report/ReportHtml.h"

namespace {

using fmcorr::ReplayReport;

bool write(const std::string& page, const ReplayReport& report) {
  std::string error;
  if (fmcorr::writeReplayReport(page, report, error)) return true;
  std::cerr << error << "\n";
  return false;
}

int large(long roots, const std::string& page, const fmcorr::ReportLimits& limits) {
  const std::int64_t start = 1767225600;  // 2026-01-01 00:00:00 UTC
  const std::int64_t seconds = 7200;
  ReplayReport report(limits);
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
      report.outcomes().onRead(child, at);
      report.outcomes().onMasked(parent, child, rule);
      report.outcomes().onHandedBack(child, (at + 30) * 1000);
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
    report.outcomes().onRead(rootCsn, at);
    report.outcomes().onHandedBack(rootCsn, (at + 60) * 1000);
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
  if (args.size() >= 3 && args.size() <= 5 && args[0] == "large") {
    fmcorr::ReportLimits limits;
    if (args.size() >= 4 && args[3] != "0") limits.dataBytes = std::strtoul(args[3].c_str(), nullptr, 10);
    if (args.size() == 5) limits.outcomes = std::strtoul(args[4].c_str(), nullptr, 10);
    return large(std::atol(args[1].c_str()), args[2], limits);
  }
  std::cerr << "usage: fmcorr_report_sample large ROOTS PAGE.html [DATA_BYTES [OUTCOMES]]\n";
  return 2;
}
