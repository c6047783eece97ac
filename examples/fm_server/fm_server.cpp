// fm_server_example: a small FM server around the correlation library, as
// an FM server developer would write one. It loads the XML rules through the
// rule engine manager, runs each engine's correlation task on a thread of its
// own, feeds recorded alarms from several alarm threads at their recorded
// pace (sped up --speed times), stores and ages correlation IDs on a
// maintenance thread, and writes every record handed back, one JSON object a
// line. It stops once every alarm it fed has come back or been discarded.
//
//   fm_server_example --config DIR --rules FILE --alarms FILE [--speed N] [--out FILE]
//
// Exit status: 0 every alarm accounted for; 1 the server failed or an alarm
// never came back; 2 bad input (options, alarm file, rule file).
//
// Threads, and what each may call:
//   main         start-up and shutdown (settings, database, engines, rules)
//   clock        moves the host clock: the wall clock, sped up
//   task 0..N-1  CCorrelateTask of each engine: processAlarms, NextTime
//   alarm 0..2   the product entry, function type 1 (alarms in)
//   output       the output queue, the product entry's function type 2
//                (correlation IDs), the results file
//   maintenance  storing and ageing the correlation IDs
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
#include "host/ResultCode.h"
#include "host/RuleFile.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "vtengine/VtListener.h"
#include "vtengine/VtRuleEngine.h"
#include "vtengine/VtText.h"

using namespace Korvufm;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAlarmThreads = 3;
constexpr long kDbConnections = 5;
// The correlation-ID store's cycle: the queued IDs are written, and the
// table aged, once a minute of the server's clock.
constexpr std::int64_t kStoreEverySeconds = 60;
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

struct Options {
  std::string config;
  std::string rules;
  std::string alarms;
  std::string out = "-";
  double speed = 1;
};

struct RecordedAlarm {
  AlmHandle alarm;
  std::int64_t atMillis = 0;  // when it arrives, by the recording
};

// ---------------------------------------------------------------------------
// The recording: one JSON object a line (docs/fmcorr.md, "Alarms"). Only the
// fields an alarm of the example network carries are read.

AlmHandle alarmOf(const nlohmann::json& line, std::int64_t& atMillis) {
  AlmHandle alarm = makeAlarm();
  AlmRecord_t& r = *alarm;
  r.lCsn = line.at("csn").get<std::int32_t>();
  r.setGroupId(line.at("group").get<std::int32_t>());
  r.lAlarmId = line.at("alarm").get<std::int32_t>();
  r.cRecordType = static_cast<std::int8_t>(line.value("kind", int{ALM_KIND_FAULT}));
  r.cLevel = static_cast<char>(line.value("level", int{r.cLevel}));
  r.lNeType = line.value("ne_type", 0);
  r.strNeFdn = line.value("ne_fdn", "");
  r.strFdn = line.value("fdn", "");
  r.lDevCsn = line.value("dev_csn", 0);
  r.setLocation(line.value("location", ""));
  r.setAddtionalText(line.value("append", ""));
  r.setOccurUtcTime(line.value("occur_utc", 0));
  r.setOccurNeTime(line.value("occur_ne", 0));
  r.setClearUtcTime(line.value("clear_utc", 0));
  r.setClearNeTime(line.value("clear_ne", 0));
  r.cCleared = static_cast<char>(line.value("cleared", 0) != 0);
  const double at = line.value("at", static_cast<double>(r.getOccurUtcTime()));
  atMillis = static_cast<std::int64_t>(at * 1000 + 0.5);
  r.setArrivedUtcTime(static_cast<std::int32_t>(atMillis / 1000));
  return alarm;
}

// Every line, checked before the server starts. False with "file:line: why".
bool readAlarms(const std::string& path, std::vector<RecordedAlarm>& alarms, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::set<long> csns;
  std::vector<char> buffer(kMaxLineBytes + 1);
  for (long number = 1; in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size())); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const std::string text(buffer.data());
    if (text.empty()) continue;
    RecordedAlarm recorded;
    try {
      recorded.alarm = alarmOf(nlohmann::json::parse(text), recorded.atMillis);
    } catch (const nlohmann::json::exception& e) {
      const std::string why = e.what();  // "[json.exception.parse_error.101] parse error at ..."
      error = where + why.substr(why.find(']') + 2);
      return false;
    }
    if (!csns.insert(recorded.alarm->getLogId()).second) {
      error = where + "CSN " + std::to_string(recorded.alarm->getLogId()) + " given twice";
      return false;
    }
    if (!alarms.empty() && recorded.atMillis < alarms.back().atMillis) {
      error = where + "'at' goes backwards";
      return false;
    }
    alarms.push_back(std::move(recorded));
  }
  if (!in.eof()) {
    error = path + ": a line longer than " + std::to_string(kMaxLineBytes) + " bytes, or unreadable";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The server's clock: the wall clock sped up --speed times, starting at the
// recording's first arrival, so that the recorded alarms arrive "now". The
// library reads every "now" from HostClock; this thread moves it every
// millisecond of wall time.

class ServerClock {
 public:
  ServerClock(std::int64_t startMillis, double speed)
      : startMillis_(startMillis), speed_(speed), wallStart_(Clock::now()) {
    HostClock::instance().useManual(startMillis_);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        HostClock::instance().setMillis(nowMillis());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~ServerClock() {
    stop_.store(true);
    thread_.join();
  }
  std::int64_t nowMillis() const {
    const double wallMillis = std::chrono::duration<double, std::milli>(Clock::now() - wallStart_).count();
    return startMillis_ + static_cast<std::int64_t>(wallMillis * speed_);
  }
  // The wall time at which the server's clock reads `millis`.
  Clock::time_point wallTimeOf(std::int64_t millis) const {
    return wallStart_ +
           std::chrono::microseconds(static_cast<std::int64_t>((millis - startMillis_) * 1000 / speed_));
  }
  // A span of the server's clock in wall time.
  std::chrono::milliseconds wallSpan(std::int64_t clockMillis) const {
    return std::chrono::milliseconds(static_cast<std::int64_t>(clockMillis / speed_));
  }

 private:
  const std::int64_t startMillis_;
  const double speed_;
  const Clock::time_point wallStart_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// Discarded alarms never come back through the output queue (unless the
// persistence settings keep them): the server hears of them as a listener of
// each engine's rule engine, on that engine's task thread.

class DiscardWatch : public vt::Listener {
 public:
  void onRetire(void* fact, const std::string&, vt::RetireReason) override {
    const auto* object = static_cast<const CCorrelateObjectVt*>(fact);
    if (!object || !object->ptrAlarm || object->Tag != 2) return;  // Tag 2: settlement discards it
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_.push_back(object->ptrAlarm->getLogId());
  }
  std::vector<long> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(discarded_);
  }

 private:
  std::mutex mutex_;
  std::vector<long> discarded_;
};

// ---------------------------------------------------------------------------
// The output thread: takes what the engines and the product entry handed
// back, gives it its correlation IDs (function type 2: corr_id stays empty
// until then), and writes one line a record, as `fmcorr replay` does.

class ResultWriter {
 public:
  ResultWriter(std::ostream& out, DiscardWatch& discards, const std::vector<RecordedAlarm>& fed)
      : out_(out), discards_(discards) {
    for (const RecordedAlarm& recorded : fed) waiting_.insert(recorded.alarm->getLogId());
  }

  // Until every alarm fed is accounted for, or `deadline`; true when all are.
  bool run(Clock::time_point deadline) {
    while (!waiting_.empty() && Clock::now() < deadline) {
      if (!collect()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return collect() && waiting_.empty();
  }

  std::size_t stillWaiting() const { return waiting_.size(); }
  long handedBack() const { return handedBack_; }
  long masked() const { return masked_; }
  long discarded() const { return discarded_; }
  long twice() const { return twice_; }

 private:
  bool collect() {
    AlmList handed;
    CCorrelateBuff::drainOut(handed);
    if (!handed.empty()) {
      AlmList withIds = handed;
      if (ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kCorrIds, withIds) != 0) {
        std::cerr << "fm_server_example: the correlation IDs of " << handed.size()
                  << " records could not be merged\n";
        return false;
      }
    }
    for (const AlmHandle& record : handed) {
      nlohmann::ordered_json line;
      line["csn"] = record->getLogId();
      line["root_id"] = record->getRootId();
      line["corr_id"] = record->getAlmCorrId();
      line["level"] = static_cast<int>(record->cLevel);
      line["cleared"] = static_cast<int>(record->cCleared);
      out_ << line.dump() << '\n';
      ++handedBack_;
      if (!record->getRootId().empty()) ++masked_;
      account(record->getLogId());
    }
    for (long csn : discards_.take()) {
      nlohmann::ordered_json line;
      line["csn"] = csn;
      line["discarded"] = true;
      out_ << line.dump() << '\n';
      ++discarded_;
      account(csn);
    }
    return true;
  }
  void account(long csn) {
    if (waiting_.erase(csn) == 0) ++twice_;  // or a record the library added (a clear)
  }

  std::ostream& out_;
  DiscardWatch& discards_;
  std::set<long> waiting_;  // CSNs fed and not yet accounted for
  long handedBack_ = 0;
  long masked_ = 0;
  long discarded_ = 0;
  long twice_ = 0;
};

// ---------------------------------------------------------------------------
// The maintenance thread: on the store's cycle, writes the queued correlation
// IDs to their table and ages the table (the CSN index cut back to the record
// limit, rows older than the alarm history deleted).

class Maintenance {
 public:
  explicit Maintenance(std::chrono::milliseconds every)
      : thread_([this, every] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!wake_.wait_for(lock, every, [this] { return stop_; })) storeAndAge();
        }) {}
  // Stops the thread, then stores and ages once more.
  ~Maintenance() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    storeAndAge();
  }
  static void storeAndAge() {
    CProcessAlmCorrId* ids = CProcessAlmCorrIdMgr::Instance();
    if (ids->storeCorrIdIntoDB() == ResultCode::kFailed)  // the unstored IDs stay queued for the next cycle
      std::cerr << "fm_server_example: correlation IDs not stored this cycle (see the trace)\n";
    ids->deleteCorrIdFromDBAndMem();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

// ---------------------------------------------------------------------------
// Start-up steps.

// The XML rules, through the rule engine manager: it translates each rule into
// the rule engine's language, places it in an engine (rules sharing alarm
// kinds together) and loads it there. Returns the longest rule period in
// seconds, or -1 after printing the problems.
long loadRules(const std::string& path) {
  RuleFileResult file = loadRuleFile(path);
  for (const RuleFileProblem& problem : file.problems)
    std::cerr << vt::printableText(problem.toString()) << "\n";
  std::list<CorrelateRule_t> rules;
  for (const CorrelateRule_t& rule : file.rules) {
    if (rule.state != DISABLE) rules.push_back(rule);  // a disabled rule stays out of the engines
  }
  CRuleEngineMgr* manager = CRuleEngineMgr::Instance();
  manager->sortRules(rules);  // related rules one after another, so that they land together
  long longest = 0;
  bool placed = file.ok();
  for (const CorrelateRule_t& rule : rules) {
    const int result = manager->addRule(rule);
    if (result != ResultCode::kSuccess) {
      std::cerr << vt::printableText(path) << ":" << file.lineOf(rule.ruleId.getRuleID()) << ": rule "
                << rule.ruleId.getRuleID() << ": not placed in an engine (result " << result << ")\n";
      placed = false;
    }
    longest = std::max(longest, rule.period);
  }
  return placed ? longest : -1;
}

// The alarm threads: each feeds the alarms of its NEs (so that an NE's alarms
// keep their order) when the server's clock reaches their arrival, all the
// alarms due at once in one call of the product entry.
void feedAlarms(const std::vector<RecordedAlarm>& mine, const ServerClock& clock) {
  ProductAlarmProcessImpl* entry = ProductAlarmProcessImpl::Instance();
  for (std::size_t next = 0; next < mine.size();) {
    std::this_thread::sleep_until(clock.wallTimeOf(mine[next].atMillis));
    while (HostClock::instance().nowMillis() < mine[next].atMillis)  // the clock thread catching up
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    AlmList batch;
    const std::int64_t now = HostClock::instance().nowMillis();
    for (; next < mine.size() && mine[next].atMillis <= now; ++next) {
      const long csn = mine[next].alarm->getLogId();
      CAlarmLogMgr::instance()->logAlarm(csn);  // the alarm history, against which IDs age
      FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, csn);
      batch.push_back(mine[next].alarm);
    }
    // The engines keep what they correlate; the rest goes to the output queue at once.
    const std::size_t count = batch.size();
    if (entry->handleAlarm(FuncType::kAlarms, batch) !=
        0)  // the product library refused them: they never come back
      std::cerr << "fm_server_example: the product entry refused " << count << " alarms\n";
  }
}

// Paths and input reach the terminal with their control characters escaped.
void say(const std::string& text) { std::cerr << "fm_server_example: " << vt::printableText(text) << "\n"; }

int fail(const std::string& why) {
  say(why);
  CCorrelateEngine::Destroy();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"A reference FM server: correlates recorded alarms on real threads and the wall clock"};
  app.add_option("--config", options.config, "configuration directory (fm_settings.ini, vt_conf.ini)")
      ->required();
  app.add_option("--rules", options.rules, "correlation rules (XML)")->required();
  app.add_option("--alarms", options.alarms, "recorded alarms, one JSON object a line")->required();
  app.add_option("--speed", options.speed, "how many times faster than recorded the alarms arrive")
      ->check(CLI::Range(0.001, 1e6));
  app.add_option("--out", options.out, "results, one JSON object a line (- for standard output)");
  CLI11_PARSE(app, argc, argv);

  // 1. The recording, checked whole before anything starts.
  std::vector<RecordedAlarm> recording;
  std::string error;
  if (!readAlarms(options.alarms, recording, error)) {
    say(error);
    return 2;
  }
  std::error_code same;
  for (const std::string& input : {options.alarms, options.rules}) {
    if (options.out != "-" && std::filesystem::equivalent(options.out, input, same)) {
      say("--out " + options.out + " is the input " + input);
      return 2;
    }
  }

  // 2. The configuration directory: settings, engine count, database, traces.
  //    The product plug-in is found under $KORVU_ROOT.
  setLocalStaticCfgPath(options.config);
  ::setenv("KORVU_ROOT", FMC_KORVU_ROOT, 0);
  CKorvuSettingOP* settings = CKorvuSettingOP::instance();
  // Traces go to the file the settings name, at their level; with none named,
  // nowhere: this server says on stderr itself why it stops.
  TraceClient* trace = TraceClient::Instance();
  if (settings->getTraceFile().empty()) {
    trace->setOutputNone();
  } else if (!trace->setOutputFile(settings->getTraceFile())) {
    return fail(settings->getTraceFile() + ": the traces cannot be written");
  }
  trace->setLevel(settings->getTraceLevel());
  if (Korvufmdb::CDBMaintain::instance()->Init(kDbConnections) != ResultCode::kSuccess)
    return fail("the database " + settings->getDbUrl() +
                " cannot be opened: " + Korvufmdb::CDBMaintain::instance()->lastError());

  // 3. The engines (created on first use), and the rule engine manager that
  //    places rules in them.
  const long engineCount = settings->getCorEngineNum();
  // An engine whose start failed still exists but has no rule engine.
  for (long id = 0; id < engineCount; ++id) {
    auto* engine = dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id));
    if (!engine || !engine->ruleEngine()) return fail("engine " + std::to_string(id) + " did not start");
  }
  CRuleEngineMgr::Instance()->init(engineCount, settings->getCorEngineClassType());

  // 4. The rules.
  const long longestPeriod = loadRules(options.rules);
  if (longestPeriod < 0) {
    CCorrelateEngine::Destroy();
    return 2;
  }

  // 5. The product entry, which spreads alarms over the engines' buffers.
  if (!ProductAlarmProcessImpl::Instance()) return fail("the product entry did not start");

  // 6. The results file, and the listener that hears of discarded alarms.
  std::ofstream file;
  if (options.out != "-") {
    file.open(options.out, std::ios::trunc);
    if (!file) return fail(options.out + ": cannot be written");
  }
  std::ostream& out = options.out == "-" ? std::cout : file;
  DiscardWatch discards;
  for (long id = 0; id < engineCount; ++id)
    dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id))->ruleEngine()->setListener(&discards);

  const auto wallStart = Clock::now();
  std::string failure;
  {
    // 7. The clock, then each engine's correlation task: a step drains the
    //    engine's input buffer into processAlarms in batches, hands the
    //    no-correlation queue out and calls NextTime once a clock second
    //    (facts whose period is over retire and go out). A step at least
    //    every clock second, at most every 100 ms of wall time.
    ServerClock clock(recording.empty() ? HostClock::instance().nowMillis() : recording.front().atMillis,
                      options.speed);
    const auto period =
        std::clamp(clock.wallSpan(1000), std::chrono::milliseconds(1), std::chrono::milliseconds(100));
    std::vector<std::unique_ptr<CCorrelateTask>> tasks;
    for (long id = 0; id < engineCount; ++id) {
      CCorrelateEngine* engine = CCorrelateEngine::Instance(id);
      tasks.push_back(std::make_unique<CCorrelateTask>(
          id, [engine](const AlmList& batch) { engine->processAlarms(batch); },
          [engine](long unused) { engine->NextTime(unused); }));
      tasks.back()->start(period);
    }
    Maintenance maintenance(
        std::max(clock.wallSpan(kStoreEverySeconds * 1000), std::chrono::milliseconds(1)));

    // 8. The alarm threads, each with the alarms of its NEs.
    std::vector<std::vector<RecordedAlarm>> shares(kAlarmThreads);
    for (const RecordedAlarm& recorded : recording)
      shares[std::hash<std::string>{}(recorded.alarm->strNeFdn) % kAlarmThreads].push_back(recorded);
    std::vector<std::thread> alarmThreads;
    for (const auto& share : shares)
      alarmThreads.emplace_back(feedAlarms, std::cref(share), std::cref(clock));

    // 9. The output, on this thread, until every alarm is accounted for: the
    //    last arrives at the end of the recording and is held at most its
    //    rules' longest period (twice, for one re-armed by a later alarm).
    const std::int64_t lastArrival = recording.empty() ? 0 : recording.back().atMillis;
    const auto deadline = clock.wallTimeOf(lastArrival + 2 * longestPeriod * 1000) + std::chrono::seconds(10);
    ResultWriter writer(out, discards, recording);
    const bool accounted = writer.run(deadline);

    // 10. Shutdown, in this order: no more alarms in, the tasks stopped (no
    //     engine is then called), the last IDs stored and the table aged
    //     (the maintenance's end), the clock stopped, then the engines.
    for (std::thread& thread : alarmThreads) thread.join();
    for (auto& task : tasks) task->stop();
    out.flush();
    const double seconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    std::cerr << "fm_server_example: " << recording.size() << " alarms in, " << writer.handedBack()
              << " records handed back (" << writer.masked() << " masked), " << writer.discarded()
              << " discarded, in " << seconds << " s on " << engineCount << " engine(s)\n";
    if (!out)
      failure = options.out + ": the results could not be written";
    else if (!accounted)
      failure = std::to_string(writer.stillWaiting()) + " alarms never came back";
    else if (writer.twice() > 0)
      failure = std::to_string(writer.twice()) + " records handed back twice";
  }
  if (!failure.empty()) return fail(failure);
  CCorrelateEngine::Destroy();
  return 0;
}
