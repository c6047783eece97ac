// fm_server_example: a small FM server around the correlation library, as
// an FM server developer would write one. It loads the XML rules through the
// rule engine manager, runs each engine's correlation task on a thread of its
// own, feeds recorded alarms from several alarm threads at their recorded
// pace (sped up --speed times), stores and ages correlation IDs on a
// maintenance thread, and writes every record handed back, one JSON object a
// line. It stops once every alarm it fed has come back or been discarded.
// The pieces every live server needs (the clock, the engine tasks, the rule
// loading, the discard listener, the maintenance, the results collector)
// come from the library fmlive; this file keeps the server's own parts.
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
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/product_alarm_process_impl.h"
#include "fm/rule_engine_mgr.h"
#include "host/AlarmLogMgr.h"
#include "host/DBMaintain.h"
#include "host/HostClock.h"
#include "host/HostEnv.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "live/DiscardWatch.h"
#include "live/EngineTasks.h"
#include "live/Maintenance.h"
#include "live/ResultCollector.h"
#include "live/RuleLoading.h"
#include "live/ServerClock.h"
#include "vtengine/VtText.h"

using namespace Korvufm;
using fmlive::DiscardWatch;
using fmlive::EngineTasks;
using fmlive::LoadedRules;
using fmlive::Maintenance;
using fmlive::ServerClock;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAlarmThreads = 3;
constexpr long kDbConnections = 5;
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
// The output thread: takes what the engines and the product entry handed
// back with their correlation IDs (fmlive's collector) and the alarms
// discarded (fmlive's discard watch), and writes one line a record, as
// `fmcorr replay` does.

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
    std::string error;
    if (!fmlive::collectRecords(handed, error)) {
      std::cerr << "fm_server_example: " << error << "\n";
      return false;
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
  const LoadedRules rules = fmlive::loadRules(options.rules);
  for (const std::string& problem : rules.problems) std::cerr << vt::printableText(problem) << "\n";
  if (!rules.ok) {
    CCorrelateEngine::Destroy();
    return 2;
  }
  const long longestPeriod = rules.longestPeriodSeconds;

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
  discards.listenToEngines(engineCount);

  const auto wallStart = Clock::now();
  std::string failure;
  {
    // 7. The clock, the wall clock sped up --speed times from the
    //    recording's first arrival (so that the recorded alarms arrive
    //    "now"), then each engine's correlation task on a thread of its own,
    //    and the correlation IDs stored and aged once a clock minute.
    ServerClock clock;
    clock.startLive(recording.empty() ? HostClock::instance().nowMillis() : recording.front().atMillis,
                    options.speed);
    EngineTasks tasks(engineCount);
    tasks.start(clock);
    Maintenance maintenance(
        std::max(clock.wallSpan(Maintenance::kStoreEverySeconds * 1000), std::chrono::milliseconds(1)),
        [] { say("correlation IDs not stored this cycle (see the trace)"); });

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
    tasks.stop();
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
