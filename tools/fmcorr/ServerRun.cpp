// The replay: start-up as the FM server does it, alarms in batches of one
// second of arrival time, the correlation tasks after every batch, the clock
// moved second by second while facts are held, every record handed back given
// its correlation IDs and written, the IDs stored and aged at the end.
#include "ServerRun.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "AlarmFile.h"
#include "RecordJson.h"
#include "RuleCommands.h"
#include "Summary.h"
#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/correlate_object_vt.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "fm/rule_engine_mgr.h"
#include "host/AlarmLogMgr.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/DBMaintain.h"
#include "host/HostClock.h"
#include "host/HostEnv.h"
#include "host/IdMgr.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "vtengine/VtListener.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// Facts are retired within their rule's period; a day of clock without any
// fact leaving means something holds them for ever.
const std::int64_t kMaxDrainSeconds = 86400;
// Counted on the replay clock, not in real time: with the last store at second 100, the next comes
// at second 160 or later.
const std::int64_t kStoreEverySeconds = 60;

// Takes the number after the last underscore, so "link_down_1001" gives 1001. A name without an
// underscore, or without digits after it, gives 0.
long ruleIdOf(const std::string& ruleName) {
  const std::size_t underscore = ruleName.rfind('_');
  return underscore == std::string::npos ? 0 : std::atol(ruleName.c_str() + underscore + 1);
}

// Sees every firing and retirement of the engines (all on this thread).
class EngineWatch : public vt::Listener {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override {
    const long id = ruleIdOf(rule);
    ++firings[id];
    for (void* fact : facts) {
      const auto* object = static_cast<const CCorrelateObjectVt*>(fact);
      if (!object || !object->ptrAlarm) continue;
      // The entry is made at the alarm's first firing and stays until collect() has written the
      // alarm after its retirement.
      std::vector<long>& rules = rulesByCsn[object->ptrAlarm->getLogId()];
      // Drops only immediate repeats: firings 5, 5, 7, 5 are kept as 5, 7, 5, which preserves the
      // firing order.
      if (rules.empty() || rules.back() != id) rules.push_back(id);
    }
  }
  // Settlement follows: a fact tagged 2 is discarded there, never handed back.
  void onRetire(void* fact, const std::string&, vt::RetireReason) override {
    const auto* object = static_cast<const CCorrelateObjectVt*>(fact);
    if (!object || !object->ptrAlarm) return;
    const long csn = object->ptrAlarm->getLogId();
    // Only noted here, not erased from rulesByCsn, because collect() still needs the rules for the
    // alarm's output line.
    retired.push_back(csn);
    if (object->Tag == 2) discarded.push_back(csn);
  }

  // Rule ID to number of firings over the whole run; each firing counts once, however many facts
  // it joined.
  std::map<long, long> firings;
  std::unordered_map<long, std::vector<long>> rulesByCsn;  // of the alarms not yet retired
  std::vector<long> retired;    // since the last collection
  std::vector<long> discarded;  // since the last collection
};

// One object serves one replay. run() calls start() and placeRules(), then for each batch moves
// the clock, steps the tasks and collects, and at the end drains, stores and prints. The helpers
// that return bool fill in error or problems, and run() turns that into an exit status.
class Server {
 public:
  explicit Server(const ReplayOptions& options) : options_(options) {}
  ~Server() {
    // The tasks go first because their callbacks reach into the engines. The members, watch_ among
    // them, are destroyed only after this body has run.
    tasks_.clear();
    CCorrelateEngine::Destroy();  // before the watch it reports to
  }

  int run();

 private:
  int fail(int status, const std::string& message) {
    // Ends a progress line still open on the terminal, so that the message starts on a line of its
    // own.
    finishProgress();
    std::cerr << "fmcorr replay: " << message << "\n";
    return status;
  }
  bool start(std::string& error);
  bool placeRules(std::vector<RuleProblem>& problems);
  void stepAll();
  bool collect(std::string& error);
  bool moveClockTo(std::int64_t millis, std::string& error);
  bool factsHeld() const;
  bool store(std::string& error);
  void progress(bool force = false);
  void finishProgress();
  // Results go to standard output unless an output file has been opened; progress and summary use
  // standard error and so never mix with them.
  std::ostream& out() { return file_.is_open() ? static_cast<std::ostream&>(file_) : std::cout; }

  // Held by reference, so the options must outlive the server.
  const ReplayOptions& options_;
  long engines_ = 1;
  EngineWatch watch_;
  std::vector<std::unique_ptr<CCorrelateTask>> tasks_;
  std::ofstream file_;
  ReplayStats stats_;
  // Alarms already counted as masked, so that one handed back again does not raise the count.
  std::unordered_set<long> maskedSeen_;
  std::int64_t lastStoreSecond_ = 0;
  // Number of alarms found by the first pass over the file, used for the progress percentage.
  long total_ = 0;
  bool showProgress_ = false;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point lastProgress_;
};

bool Server::start(std::string& error) {
  setLocalStaticCfgPath(options_.configDir);
  CKorvuSettingOP* settings = CKorvuSettingOP::instance();
  // The override has to be in place before the database is initialised further down.
  if (!options_.dbUrl.empty()) settings->setDbUrl(options_.dbUrl);
  TraceClient* trace = TraceClient::Instance();
  if (options_.traceFile.empty()) {
    trace->setOutputNone();
  } else if (!trace->setOutputFile(options_.traceFile)) {
    error = options_.traceFile + ": cannot be written";
    return false;
  } else {
    trace->setLevel(settings->getTraceLevel());
  }
  // A count given in the options wins; 0 or less takes the configured one. Either way the range is
  // checked before any engine is started.
  engines_ = options_.engines > 0 ? options_.engines : settings->getCorEngineNum();
  if (engines_ < 1 || engines_ > CCorrelateEngine::kEngineSlots) {
    error = "the engine count must be 1 to 5, not " + std::to_string(engines_);
    return false;
  }
  if (Korvufmdb::CDBMaintain::instance()->Init(5) != 33000) {
    error = "database " + settings->getDbUrl() + ": " + Korvufmdb::CDBMaintain::instance()->lastError();
    return false;
  }
  if (!startEngines(options_.configDir, engines_, error)) return false;
  CRuleEngineMgr::Instance()->init(engines_, settings->getCorEngineClassType());
  for (long id = 0; id < engines_; ++id) {
    // The cast needs no check, since startEngines() has just tested every one of these engines.
    // The listener is attached before rules are placed, so no firing is missed.
    dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id))->ruleEngine()->setListener(&watch_);
    // The callbacks capture the id by value, as the loop variable is gone by the time they run,
    // and look the engine up at each call.
    tasks_.push_back(std::make_unique<CCorrelateTask>(
        id, [id](const AlmList& batch) { CCorrelateEngine::Instance(id)->processAlarms(batch); },
        [id](long unused) { CCorrelateEngine::Instance(id)->NextTime(unused); }));
  }
  if (!ProductAlarmProcessImpl::Instance()) {
    error = "the product entry did not start";
    return false;
  }
  return true;
}

bool Server::placeRules(std::vector<RuleProblem>& problems) {
  std::list<CorrelateRule_t> rules = readAndTranslate(options_.rules, problems);
  // One rule that cannot be read or translated stops the replay before any rule is placed, so
  // results never come from part of a rule file.
  if (!problems.empty()) return false;
  CRuleEngineMgr* manager = CRuleEngineMgr::Instance();
  manager->sortRules(rules);
  for (const CorrelateRule_t& rule : rules) {
    const int placed = manager->addRule(rule);
    // A failed placement is recorded and the loop goes on, so the user sees every refused rule at
    // once.
    if (placed != 33000) {
      const long id = rule.ruleId.getRuleID();
      problems.push_back({options_.rules + ":" + std::to_string(ruleLine(options_.rules, id)) + ": rule " +
                          std::to_string(id) + ": could not be placed in an engine (code " + std::to_string(placed) +
                          ")"});
    }
  }
  return problems.empty();
}

void Server::stepAll() {
  // Runs the tasks one after another on this thread, in the order of their engine ids, so the
  // listener needs no locking.
  for (auto& task : tasks_) task->step();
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
    // The call gets its own list, so whatever it does to that list, the loop below still goes over
    // everything handed back.
    AlmList gid = handed;
    if (ProductAlarmProcessImpl::Instance()->handleAlarm(2, gid) != 0) {
      error = "the current-alarm store could not be written (database " + CKorvuSettingOP::instance()->getDbUrl() +
              ")";
      return false;
    }
    for (const AlmHandle& alarm : handed) {
      const long csn = alarm->getLogId();
      auto rules = watch_.rulesByCsn.find(csn);
      static const std::vector<long> none;
      out() << recordLine(*alarm, now, rules == watch_.rulesByCsn.end() ? none : rules->second) << "\n";
      ++stats_.handedBack;
      // The same marker -2 by which the test verdicts recognise a clear record in the output.
      if (alarm->lMark == -2) ++stats_.clearsAdded;
      // Only the alarms of the forest are described: a root is handed back
      // after the alarms it masked, while its children are already listed.
      if (!alarm->getRootId().empty() || stats_.children.count(csn)) {
        // emplace keeps the first description, so an alarm handed back again does not change it.
        // The second name is added only if it is present and differs from the first.
        stats_.describe.emplace(csn, std::to_string(alarm->getGroupId()) + "/" +
                                         std::to_string(alarm->getAlarmId()) + " " + alarm->strNeFdn +
                                         (alarm->strFdn.empty() || alarm->strFdn == alarm->strNeFdn ? "" : " " + alarm->strFdn));
      }
      // Only the first record with a root links the alarm into the forest.
      if (!alarm->getRootId().empty() && maskedSeen_.insert(csn).second) {
        ++stats_.masked;
        std::stringstream roots(alarm->getRootId());
        // A root text of "17,,23" puts the alarm under both 17 and 23; the empty piece is skipped.
        for (std::string root; std::getline(roots, root, ',');) {
          if (!root.empty()) stats_.children[std::atol(root.c_str())].insert(csn);
        }
      }
    }
  }
  // Discarded alarms are not among those handed back, so they get their lines here, while their
  // rules are still in the map.
  for (long csn : watch_.discarded) {
    auto rules = watch_.rulesByCsn.find(csn);
    static const std::vector<long> none;
    out() << discardedLine(csn, now, rules == watch_.rulesByCsn.end() ? none : rules->second) << "\n";
    ++stats_.discarded;
  }
  // A retired alarm is settled and written: its firings are kept no longer.
  for (long csn : watch_.retired) watch_.rulesByCsn.erase(csn);
  watch_.retired.clear();
  watch_.discarded.clear();
  if (now / 1000 - lastStoreSecond_ >= kStoreEverySeconds) {
    lastStoreSecond_ = now / 1000;
    if (!store(error)) return false;
  }
  return true;
}

bool Server::store(std::string& error) {
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  const long queued = static_cast<long>(processor->queuedCount());
  // With nothing queued the last store result stays as it was.
  if (queued == 0) return true;
  const long result = processor->storeCorrIdIntoDB();
  stats_.storeResult = result;
  if (result == 33002) {
    error = "correlation IDs could not be stored (database " + CKorvuSettingOP::instance()->getDbUrl() + ")";
    return false;
  }
  // Adds only what has left the queue: with 40 queued before and 3 after, 37 are counted.
  stats_.idsQueued += queued - static_cast<long>(processor->queuedCount());
  return true;
}

// Second by second up to `millis`, so that facts retire when their time comes;
// a stretch without any fact held is crossed at once.
bool Server::moveClockTo(std::int64_t millis, std::string& error) {
  HostClock& clock = HostClock::instance();
  while (clock.nowSeconds() < millis / 1000) {
    // Without facts nothing can retire, so the remaining seconds need no stepping and the clock
    // jumps straight to the target below.
    if (!factsHeld()) break;
    // Steps land on whole seconds. From 10.400 to 13.250 with facts held, the clock goes to
    // 11.000, 12.000 and 13.000, then to 13.250.
    clock.setMillis((clock.nowSeconds() + 1) * 1000);
    stepAll();
    if (!collect(error)) return false;
  }
  // The clock never goes back: an alarm recorded earlier than the current time leaves it where it
  // is.
  if (millis > clock.nowMillis()) clock.setMillis(millis);
  return true;
}

void Server::progress(bool force) {
  // Progress is drawn only on a terminal and not in quiet mode; see where showProgress_ is set.
  if (!showProgress_) return;
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most twice a second of real time, except for the forced last one.
  if (!force && now - lastProgress_ < std::chrono::milliseconds(500)) return;
  lastProgress_ = now;
  // The carriage return overwrites the previous line, and the trailing blanks cover what a longer
  // one left. An empty alarm file shows 100%.
  std::fprintf(stderr, "\r  %ld of %ld alarms (%ld%%), %ld handed back   ", stats_.read, total_,
               total_ ? stats_.read * 100 / total_ : 100, stats_.handedBack);
  std::fflush(stderr);
  progressShown_ = true;
}

void Server::finishProgress() {
  if (progressShown_) std::fputs("\n", stderr);
  progressShown_ = false;
}

// Returns 0 on success, 2 if the alarm file or the rules are unusable, and 1 for any other
// failure.
int Server::run() {
  const auto wallStart = std::chrono::steady_clock::now();
  // The whole file is checked before anything is correlated.
  {
    AlarmFile check(options_.alarms);
    if (!check.isOpen()) return fail(2, options_.alarms + ": cannot be read");
    RecordedAlarm recorded;
    while (check.next(recorded)) ++total_;
    // next() ends the loop both at the end of the file and at a bad record, so the error text has
    // to tell them apart.
    if (!check.error().empty()) return fail(2, check.error());
  }
  std::string error;
  if (!start(error)) return fail(1, error);
  std::vector<RuleProblem> problems;
  if (!placeRules(problems)) {
    for (const RuleProblem& problem : problems) std::cerr << problem.text << "\n";
    return fail(2, options_.rules + ": " + std::to_string(problems.size()) + " problems");
  }
  if (!options_.out.empty()) {
    // Opened only once the rules are placed, so a bad rule file or a failed start leaves earlier
    // results untouched.
    file_.open(options_.out, std::ios::trunc);
    if (!file_) return fail(1, options_.out + ": cannot be written");
  }
  showProgress_ = !options_.quiet && ::isatty(2);

  AlarmFile alarms(options_.alarms);
  RecordedAlarm recorded;
  bool more = alarms.next(recorded);
  if (more) {
    // The clock starts at the first alarm's arrival, so recorded time drives the replay. Starting
    // the store interval there as well keeps the first batch from counting as overdue.
    HostClock::instance().useManual(recorded.atMillis);
    lastStoreSecond_ = recorded.atMillis / 1000;
  }
  while (more) {
    // One batch: the alarms of one second of arrival, at most --batch.
    const std::int64_t second = recorded.atMillis / 1000;
    if (!moveClockTo(recorded.atMillis, error)) return fail(1, error);
    AlmList batch;
    // With a limit of 100, 250 alarms of one second make batches of 100, 100 and 50. The limit
    // must be at least 1, since only this loop moves on through the file.
    while (more && recorded.atMillis / 1000 == second && static_cast<long>(batch.size()) < options_.batch) {
      const long csn = recorded.alarm->getLogId();
      CAlarmLogMgr::instance()->logAlarm(csn);
      FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, csn);
      batch.push_back(recorded.alarm);
      ++stats_.read;
      // Reads ahead by one: the record that ends this batch stays in recorded and opens the next.
      more = alarms.next(recorded);
    }
    // Incoming alarms enter with 1; collect() calls the same entry with 2 for those handed back.
    ProductAlarmProcessImpl::Instance()->handleAlarm(1, batch);
    stepAll();
    if (!collect(error)) return fail(1, error);
    progress();
  }
  // Run the clock on until every fact has retired.
  HostClock& clock = HostClock::instance();
  for (std::int64_t waited = 0; factsHeld(); ++waited) {
    // Bounds the loop, which would otherwise never end if some fact did not retire.
    if (waited > kMaxDrainSeconds) return fail(1, "facts still held a day after the last alarm");
    clock.setMillis((clock.nowSeconds() + 1) * 1000);
    stepAll();
    if (!collect(error)) return fail(1, error);
  }
  // Stores what was queued since the last periodic store, before the IDs are aged on the next
  // line.
  if (!store(error)) return fail(1, error);
  CProcessAlmCorrIdMgr::Instance()->deleteCorrIdFromDBAndMem();
  // Flushing brings out a late write error, such as a full disk, while the status can still report
  // it.
  out().flush();
  if (!out()) return fail(1, "the results could not be written");
  progress(true);
  finishProgress();

  stats_.firingsByRule = watch_.firings;
  stats_.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (!options_.quiet) printSummary(std::cerr, stats_);
  return 0;
}

}  // namespace

int runReplay(const ReplayOptions& options) {
  Server server(options);
  return server.run();
}

}  // namespace fmcorr
