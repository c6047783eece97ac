// What the replay tells, as the report's page counts it.
#include "report/ReportObserver.h"

#include "report/ReportHtml.h"

namespace fmcorr {

bool ReportObserver::onStart(const ReplayStart& start, std::string&) {
  engines_ = start.engines;
  return true;
}

void ReportObserver::onBatchRead(std::int64_t second, const std::vector<long>& csns) {
  report_.onRead(second, static_cast<long>(csns.size()));
}

void ReportObserver::onStep(std::int64_t second, const std::vector<long>& factsPerEngine) {
  for (std::size_t engine = 0; engine < factsPerEngine.size(); ++engine)
    report_.onFacts(second, static_cast<long>(engine), factsPerEngine[engine]);
}

void ReportObserver::onHandedBack(const Korvufm::AlmRecord_t&, std::int64_t atMillis) {
  report_.onHandedBack(atMillis / 1000, 1);
}

bool ReportObserver::onEnd(const ReplayEnd& end, std::string& error) {
  report_.setForest(stats_.children, stats_.maskedBy);
  ReportFigures figures;
  figures.rules = rules_;
  figures.alarms = alarms_;
  figures.read = stats_.read;
  figures.handedBack = stats_.handedBack;
  figures.masked = stats_.masked;
  figures.discarded = stats_.discarded;
  figures.clearsAdded = stats_.clearsAdded;
  figures.levelChanges = stats_.levelChanges;
  figures.engineFull = stats_.engineFull;
  figures.engines = engines_;
  figures.wallSeconds = end.wallSeconds;
  figures.firingsByRule = stats_.firingsByRule;
  report_.setFigures(figures);
  return writeReplayReport(page_, report_, error);
}

}  // namespace fmcorr
