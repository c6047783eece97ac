// The replay: start-up as the FM server does it, alarms in batches of one
// second of arrival time, the correlation tasks after every batch, the clock
// moved on while facts are held (straight to the next second in which a fact
// retires, an alarm arrives or the store is due: nothing happens between),
// every record handed back given its correlation IDs and written, the IDs
// stored and the table aged every minute of clock and at the end. This is the
// correlation thread: the alarms come from a reader, the results go to a
// writer (ReplayPipeline). What happens is told to the observers registered
// at start-up (the summary's figures, the forest, the report, explain, the
// progress line); the loop itself knows none of them. Most observers hear it
// on the writer's side, from the log handed over with the results, so that
// this thread keeps only what the clock's stops depend on.
#include "replay/ServerRun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "common/AlarmFile.h"
#include "common/CommandFiles.h"
#include "common/DbFailure.h"
#include "common/OutputFile.h"
#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "fm/rule_engine_mgr.h"
#include "host/AlarmLogMgr.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/CurAlmMgr.h"
#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/HostClock.h"
#include "host/HostEnv.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "replay/EngineWatch.h"
#include "replay/ForestKeeper.h"
#include "replay/IdStore.h"
#include "replay/ProgressLine.h"
#include "replay/ReplayFiles.h"
#include "replay/ReplayObserver.h"
#include "replay/ReplayPipeline.h"
#include "replay/StageTimes.h"
#include "replay/Summary.h"
#include "replay/SummaryFigures.h"
#include "rules/RuleCommands.h"
#include "rules/RuleLint.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

const std::int64_t kStoreEverySeconds = 60;
const std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// Each replay starts from an empty store unless told otherwise: the rows of
// an earlier run would refuse every batch of this one as duplicates.
const char* const kFreshDb = "sqlite::memory:";
const char* const kCurrentAlarmTable = "tbl_cur_alm";  // the product entry's

class Server {
 public:
  Server(const ReplayOptions& options, const AddFeatures& addFeatures)
      : options_(options),
        addFeatures_(addFeatures),
        dbUrl_(displayDbUrl(options.dbUrl.empty() ? kFreshDb : options.dbUrl)),
        watch_(observers_),
        ids_(dbUrl_) {}
  ~Server() {
    watch_.stopTelling();  // every fact has retired: the engines' last words are for no one
    tasks_.clear();
    CCorrelateEngine::Destroy();  // before the watch it reports to
  }

  int run();

 private:
  int fail(int status, const std::string& message) {
    if (pipeline_) pipeline_->stop();  // the results file, not whole, is then removed
    observers_.onFailed();
    std::cerr << (options_.explainOnly ? "fmcorr explain: " : "fmcorr replay: ") << vt::printableText(message)
              << "\n";
    return status;
  }
  int start(std::string& error);
  void noteEarlierIds();
  bool addObservers(std::string& error);
  bool placeRules(std::vector<RuleProblem>& problems);
  bool openOut(std::string& error);
  void processBatch(long engineId, const AlmList& batch);
  void stepAll();
  bool collect(std::string& error);
  void hearResults(const ResultBatch& batch);
  bool currentAlarmsStored(bool wait, std::string& error);
  std::string currentAlarmsUnwritten();
  std::string resultsUnwritten() const;
  bool tracesWritten(std::string& error) const;
  std::int64_t nextEventSecond();
  bool moveClockTo(std::int64_t millis, std::string& error);
  bool drain(std::string& error);
  bool factsHeld() const;

  const ReplayOptions& options_;
  const AddFeatures& addFeatures_;
  const std::string dbUrl_;  // as messages show it
  long engines_ = 1;
  ReplayObservers observers_;  // told in the order added; the watch stops telling them before the engines go
  EngineWatch watch_;
  IdStore ids_;
  std::vector<std::unique_ptr<CCorrelateTask>> tasks_;
  std::unique_ptr<OutputFile> results_;  // the results, named only once whole
  StageTimes times_;
  std::unique_ptr<AlarmFile> alarms_;
  std::unique_ptr<ReplayPipeline> pipeline_;  // the reader and the writer; ends before out() does
  std::unique_ptr<ProgressLine> progress_;    // only on a terminal
  std::unique_ptr<SummaryFigures> summary_;
  std::unique_ptr<ForestKeeper> forest_;
  std::list<CorrelateRule_t> placed_;  // the rules placed, in order
  std::vector<long> disabled_;         // rule IDs not loaded
  std::vector<long> factsPerEngine_;   // after the last step
  std::int64_t lastStoreSecond_ = 0;
  long total_ = 0;
  long read_ = 0;
};

// 0, or the exit status with `error`.
int Server::start(std::string& error) {
  setLocalStaticCfgPath(options_.configDir);
  CKorvuSettingOP* settings = CKorvuSettingOP::instance();
  settings->setDbUrl(options_.dbUrl.empty() ? kFreshDb : options_.dbUrl);
  TraceClient* trace = TraceClient::Instance();
  if (options_.traceFile.empty()) {
    // Nothing is written: the database layer keeps its failures' causes itself.
    trace->setOutputNone();
    trace->setLevel(TRACE_LEVEL_ERROR);
  } else if (!trace->setOutputFile(options_.traceFile)) {
    error = options_.traceFile + ": cannot be written (" + std::strerror(errno) + ")";
    return 2;
  } else {
    trace->setLevel(settings->getTraceLevel());
  }
  engines_ = options_.engines > 0 ? options_.engines : settings->getCorEngineNum();
  if (engines_ < 1 || engines_ > CCorrelateEngine::kEngineSlots) {
    error = "the engine count must be 1 to 5, not " + std::to_string(engines_);
    return 2;
  }
  if (Korvufmdb::CDBMaintain::instance()->Init(5) != ResultCode::kSuccess) {
    const std::string cause = dbCauseOf(Korvufmdb::CDBMaintain::instance()->openFailure().last());
    error = "database " + dbUrl_ + " cannot be opened: " + (cause.empty() ? "" : cause + ": ") +
            Korvufmdb::CDBMaintain::instance()->lastError();
    return 1;
  }
  if (!options_.dbUrl.empty()) noteEarlierIds();
  // Threaded, the current-alarm rows are written behind the correlation, in
  // large transactions; failures come out at the next flush.
  CurAlmMgr::instance(kCurrentAlarmTable)->setWriteBehind(options_.threads != 1);
  // So are the correlation IDs' table writes and deletes, each minute's on a thread of their own.
  ids_.setBehind(options_.threads != 1);
  if (!startEngines(options_.configDir, engines_, error)) return 1;
  CRuleEngineMgr::Instance()->init(engines_, settings->getCorEngineClassType());
  for (long id = 0; id < engines_; ++id) {
    dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id))->ruleEngine()->setListener(&watch_);
    tasks_.push_back(std::make_unique<CCorrelateTask>(
        id, [this, id](const AlmList& batch) { processBatch(id, batch); },
        [id](long unused) { CCorrelateEngine::Instance(id)->NextTime(unused); },
        static_cast<std::size_t>(options_.taskBatch)));
  }
  if (!ProductAlarmProcessImpl::Instance()) {
    error = "the product entry did not start";
    return 1;
  }
  return 0;
}

// The IDs of an earlier run stay in a table given with --db: this run's IDs
// of the same CSNs replace them, row by row after a refused batch.
void Server::noteEarlierIds() {
  long rows = 0;
  const std::string& table = CProcessAlmCorrIdMgr::Instance()->tableName();
  if (Korvufmdb::CFMDBUtil::getCurrentCount(table, rows) != ResultCode::kSuccess || rows == 0 ||
      options_.quiet)
    return;
  std::cerr << "fmcorr replay: database " << vt::printableText(dbUrl_) << " holds "
            << counted(static_cast<std::size_t>(rows), "correlation ID")
            << " from earlier runs; this run's IDs of the same CSNs replace them row by row,"
               " which is slow (without --db a replay starts from a fresh store)\n";
}

bool Server::placeRules(std::vector<RuleProblem>& problems) {
  std::list<CorrelateRule_t> rules = readAndTranslate(options_.rules, problems, &disabled_);
  if (!problems.empty()) return false;
  CRuleEngineMgr* manager = CRuleEngineMgr::Instance();
  manager->sortRules(rules);
  for (auto rule = rules.begin(); rule != rules.end();) {
    const long id = rule->ruleId.getRuleID();
    const int placed = manager->addRule(*rule);
    if (placed != ResultCode::kSuccess) {
      problems.push_back({options_.rules + ":" + std::to_string(ruleLine(options_.rules, id)) + ": rule " +
                          std::to_string(id) + ": could not be placed in an engine: " +
                          resultInWords(placed) + " (" + std::to_string(placed) + ")"});
      ++rule;
      continue;
    }
    placed_.splice(placed_.end(), rules, rule++);
  }
  return problems.empty();
}

// The replay's own observers, then the features the command wires.
bool Server::addObservers(std::string& error) {
  const bool quiet = options_.quiet || options_.explainOnly;
  const bool threaded = options_.threads != 1;
  if (!quiet && ::isatty(2)) {
    progress_ = std::make_unique<ProgressLine>(total_);
    observers_.add(*progress_);
  }
  const ForestChoice shown{options_.forestRoots, options_.forestRoot};
  summary_ =
      std::make_unique<SummaryFigures>(SummaryFigures::Printed{!quiet, shown, options_.stageTimes, threaded});
  observers_.add(*summary_);
  ReplayFeatures features;
  if (!addFeatures_(*alarms_, summary_->stats(), features, error)) return false;
  // The page's trees are kept as far as it can list them.
  forest_ = std::make_unique<ForestKeeper>(summary_->stats(), quiet ? ForestChoice{0, -1} : shown,
                                           alarms_->namesRoots(), features.forestPage);
  observers_.add(*forest_);
  for (ReplayObserver* observer : features.observers) observers_.add(*observer);
  return true;
}

bool Server::openOut(std::string& error) {
  // explain answers only: the records go nowhere.
  results_ = std::make_unique<OutputFile>(options_.explainOnly ? "/dev/null" : options_.out, "the results");
  return results_->open(error);
}

// The engine reads its fact count once per batch: at the ceiling, every alarm
// of the batch that would have become a fact goes back uncorrelated.
void Server::processBatch(long engineId, const AlmList& batch) {
  CCorrelateEngine* engine = CCorrelateEngine::Instance(engineId);
  const int facts = engine->GetObjectCount();
  if (facts >= CCorrelateEngineVt::kMaxFacts) {
    for (const AlmHandle& alarm : batch) {
      if (alarm && !EngineWatch::bypassesCorrelation(*alarm))
        observers_.onEngineFull(alarm->getLogId(), facts);
    }
  }
  engine->processAlarms(batch);
}

void Server::stepAll() {
  {
    StageTimer timer(times_, Stage::kCorrelate);
    for (auto& task : tasks_) task->step();
  }
  StageTimer timer(times_, Stage::kSettle);
  watch_.settleFiring();
  for (long id = 0; id < engines_; ++id)
    factsPerEngine_[id] = CCorrelateEngine::Instance(id)->GetObjectCount();
  observers_.onStep(HostClock::instance().nowSeconds(), factsPerEngine_);
}

bool Server::factsHeld() const {
  for (long id = 0; id < engines_; ++id) {
    if (CCorrelateEngine::Instance(id)->GetObjectCount() > 0) return true;
  }
  return false;
}

// Everything handed back since the last call: correlation IDs merged, the
// current-alarm store updated, one line each; then the discarded alarms.
bool Server::collect(std::string& error) {
  AlmList handed;
  CCorrelateBuff::drainOut(handed);
  const std::int64_t now = HostClock::instance().nowMillis();
  if (!handed.empty()) {
    StageTimer timer(times_, Stage::kStore);
    // Without a product library the entry changes nothing in the list but the
    // records' IDs: it takes the list itself.
    if (ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kCorrIds, handed) != 0) {
      error = currentAlarmsUnwritten();
      return false;
    }
  }
  ResultBatch results;
  {
    StageTimer timer(times_, Stage::kSettle);
    results.reserve(handed.size() + watch_.discarded().size());
    // From here on the records are the writer's to read: nothing changes them.
    for (const AlmHandle& alarm : handed) {
      const long csn = alarm->getLogId();
      results.push_back({alarm, csn, now, watch_.rulesOf(csn), nullptr});
      observers_.onHandedBack(*alarm, now);
    }
    for (long csn : watch_.discarded()) {
      results.push_back({AlmHandle(), csn, now, watch_.rulesOf(csn), nullptr});
      observers_.onDiscarded(csn, now, results.back().rules);
    }
    // The writer's side hears what led up to these results before them;
    // without results it waits for the next ones (or the end).
    if (!results.empty()) results.front().heardBefore = observers_.takeLog();
    for (long csn : watch_.retired()) observers_.onRetired(csn);
    watch_.forgetRetired();
  }
  if (!pipeline_->write(results)) {
    error = resultsUnwritten();
    return false;
  }
  if (!tracesWritten(error)) return false;
  if (now / 1000 - lastStoreSecond_ >= kStoreEverySeconds) {
    StageTimer timer(times_, Stage::kStore);
    lastStoreSecond_ = now / 1000;
    // A failure of the rows written behind is heard of here; waiting for
    // them all is left to the end, or to a failure of the IDs: the rows
    // were handed over first, so their failure is the one reported.
    if (!currentAlarmsStored(false, error)) return false;
    if (!ids_.store(error)) {
      std::string rowsError;
      if (!currentAlarmsStored(true, rowsError)) error = rowsError;
      return false;
    }
  }
  return true;
}

// The writer's side: the observers there hear the results and what led up to
// them, in order.
void Server::hearResults(const ResultBatch& batch) {
  for (const ResultItem& item : batch) {
    if (item.heardBefore) observers_.hear(*item.heardBefore);
    if (item.record) {
      observers_.hearHandedBack(*item.record, item.atMillis);
    } else {
      observers_.hearDiscarded(item.csn, item.atMillis, item.rules);
    }
  }
}

// False with the cause when current-alarm rows written behind could not be
// written; `wait`: once every queued row is written, else as far as they are.
bool Server::currentAlarmsStored(bool wait, std::string& error) {
  CurAlmMgr* store = CurAlmMgr::instance(kCurrentAlarmTable);
  if ((wait ? store->flush() : store->pollFailure()) == CurAlmMgr::kAddOk) return true;
  error = currentAlarmsUnwritten();
  return false;
}

// The message for a failure of the current-alarm store, with the cause it recorded
// (every failure of the store ends the replay: its last is this one).
std::string Server::currentAlarmsUnwritten() {
  const std::string cause = dbCauseOf(CurAlmMgr::instance(kCurrentAlarmTable)->lastFailure().last());
  return "the current-alarm store could not be written: " + (cause.empty() ? "see the trace" : cause) +
         " (database " + dbUrl_ + ")";
}

std::string Server::resultsUnwritten() const { return results_->failure(); }

// A trace file that fills ends the replay: what it was to say is lost otherwise.
bool Server::tracesWritten(std::string& error) const {
  const int failure = TraceClient::Instance()->fileWriteFailure();
  if (failure == 0) return true;
  error = options_.traceFile + ": the traces could not be written (" + std::strerror(failure) + ")";
  return false;
}

// The next clock second, while facts are held, at which a step can do
// anything: the second in which a fact retires (a nextTime retires what is
// due by the clock), or the store's next minute when IDs wait for it; at the
// earliest the next second. Alarms still waiting in a buffer take the next.
std::int64_t Server::nextEventSecond() {
  const std::int64_t now = HostClock::instance().nowSeconds();
  std::int64_t next = kNever;
  for (long id = 0; id < engines_; ++id) {
    const CCorrelateBuff* buffer = CCorrelateBuff::Instance(id);
    if (buffer->inCount() > 0 || buffer->noCorCount() > 0) return now + 1;
    VtRuleEngine* engine = dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id))->ruleEngine();
    const std::int64_t due = engine ? engine->nextDueMillis() : -1;
    if (due >= 0) next = std::min(next, (due + 999) / 1000);
  }
  if (CProcessAlmCorrIdMgr::Instance()->queuedCount() > 0) {
    next = std::min(next, lastStoreSecond_ + kStoreEverySeconds);
  }
  return std::max(next, now + 1);
}

// On up to `millis`, stopping where facts retire; the last stop is the
// second of `millis` itself, as a task steps there before the batch comes.
bool Server::moveClockTo(std::int64_t millis, std::string& error) {
  HostClock& clock = HostClock::instance();
  while (clock.nowSeconds() < millis / 1000) {
    if (!factsHeld()) break;
    clock.setMillis(std::min(nextEventSecond(), millis / 1000) * 1000);
    stepAll();
    if (!collect(error)) return false;
  }
  if (millis > clock.nowMillis()) clock.setMillis(millis);
  return true;
}

// After the last alarm: on until every fact has retired, however long their
// periods.
bool Server::drain(std::string& error) {
  HostClock& clock = HostClock::instance();
  while (factsHeld()) {
    const std::int64_t second = nextEventSecond();
    if (second == kNever) {
      error = "facts are held that no engine will ever retire";
      return false;
    }
    clock.setMillis(second * 1000);
    stepAll();
    if (!collect(error)) return false;
  }
  return true;
}

int Server::run() {
  const auto wallStart = std::chrono::steady_clock::now();
  const bool threaded = options_.threads != 1;
  std::string error;
  // Before anything is opened: no output may destroy an input or another output.
  if (!checkReplayFiles(options_, error)) return fail(2, error);
  // All of the input is checked before anything is correlated.
  alarms_ = std::make_unique<AlarmFile>(options_.alarms);
  {
    StageTimer timer(times_, Stage::kCheck);
    if (!alarms_->read(error) || !alarms_->check(error, threaded ? 0 : 1)) {
      return fail(alarms_->badInput() ? 2 : 1, error);
    }
  }
  total_ = alarms_->count();
  if (!addObservers(error)) return fail(2, error);
  if (const int status = start(error)) return fail(status, error);
  std::vector<RuleProblem> problems;
  if (!placeRules(problems)) {
    for (const RuleProblem& problem : problems) std::cerr << vt::printableText(problem.text) << "\n";
    return fail(2, options_.rules + ": " + counted(problems.size(), "problem"));
  }
  factsPerEngine_.assign(static_cast<std::size_t>(engines_), 0);
  if (!observers_.onStart(ReplayStart{engines_, placed_, disabled_, alarms_->late()}, error))
    return fail(1, error);
  if (!openOut(error)) return fail(2, error);
  pipeline_ = std::make_unique<ReplayPipeline>(*alarms_, results_->stream(), times_, threaded);
  pipeline_->setBeforeWrite([this](const ResultBatch& batch) { hearResults(batch); });
  pipeline_->start();

  RecordedAlarm recorded;
  std::vector<long> batchCsns;
  bool more = pipeline_->next(recorded);
  if (more) {
    HostClock::instance().useManual(recorded.atMillis);
    lastStoreSecond_ = recorded.atMillis / 1000;
  }
  while (more) {
    // One batch: the alarms of one second of arrival, at most --batch. The
    // server holds the batch when its last alarm has come: that is the
    // batch's clock, so that nothing is handed back before it arrived.
    const std::int64_t second = recorded.atMillis / 1000;
    std::int64_t lastArrival = recorded.atMillis;
    AlmList batch;
    while (more && recorded.atMillis / 1000 == second && static_cast<long>(batch.size()) < options_.batch) {
      lastArrival = recorded.atMillis;
      batch.push_back(std::move(recorded.alarm));
      more = pipeline_->next(recorded);
    }
    if (!moveClockTo(lastArrival, error)) return fail(1, error);
    {
      StageTimer timer(times_, Stage::kCorrelate);
      batchCsns.clear();
      for (const AlmHandle& alarm : batch) {
        const long csn = alarm->getLogId();
        CAlarmLogMgr::instance()->logAlarm(csn);
        FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, csn);
        batchCsns.push_back(csn);
      }
      read_ += static_cast<long>(batch.size());
      // Before the library has the batch: it takes the alarms it correlates out of it.
      observers_.onBatchRead(second, batchCsns);
      times_.latency().entered(second, batch.size());
      ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, batch);
    }
    stepAll();
    if (!collect(error)) return fail(1, error);
    times_.latency().handedBack();
  }
  if (!pipeline_->readProblem().empty()) return fail(1, pipeline_->readProblem());
  if (read_ != total_) {
    return fail(1, alarms_->name() + ": " + std::to_string(total_ - read_) +
                       " checked alarms could not be read again");
  }
  if (!drain(error)) return fail(1, error);
  std::string storeError;
  bool stored;
  {
    StageTimer timer(times_, Stage::kStore);
    if (!currentAlarmsStored(true, error)) return fail(1, error);
    // The last minute's store fails the replay as it would have where it began.
    if (!ids_.storedBehind(error)) return fail(1, error);
    stored = ids_.finish(read_ > 0, storeError);
  }
  if (!pipeline_->finish()) return fail(1, resultsUnwritten());
  if (!tracesWritten(error)) return fail(1, error);
  // The writer is done: what followed the last results is heard here.
  if (ObserverLog* rest = observers_.takeLog()) observers_.hear(*rest);

  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (!observers_.onEnd(ReplayEnd{wallSeconds, ids_, times_}, error)) return fail(1, error);
  // Every record is written: the results take their name (and keep it when
  // only the store of correlation IDs failed).
  if (!results_->commit(error)) return fail(1, error);
  observers_.onFinished();
  if (!stored) return fail(1, storeError);
  if (!tracesWritten(error)) return fail(1, error);
  return 0;
}

}  // namespace

int driveReplay(const ReplayOptions& options, const AddFeatures& addFeatures) {
  Server server(options, addFeatures);
  return server.run();
}

}  // namespace fmcorr
