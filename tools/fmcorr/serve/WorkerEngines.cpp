// Starting and driving the library in a partition worker.
#include "serve/WorkerEngines.h"

#include <iostream>

#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/product_alarm_process_impl.h"
#include "fm/rule_engine_mgr.h"
#include "host/AlarmLogMgr.h"
#include "host/DBMaintain.h"
#include "host/HostEnv.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "live/RuleLoading.h"
#include "rules/PartitionCheck.h"
#include "rules/RuleCommands.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

namespace {
constexpr long kDbConnections = 5;
}

// The tasks go first because they work on the engines. started_ skips the engines when start()
// failed before reaching them.
WorkerEngines::~WorkerEngines() {
  tasks_.reset();
  if (started_) CCorrelateEngine::Destroy();
}

int WorkerEngines::start(const std::string& configDir, const std::string& dbUrl, const std::string& rulesPath,
                         fmlive::DiscardWatch& listener, std::string& error) {
  setLocalStaticCfgPath(configDir);
  CKorvuSettingOP* settings = CKorvuSettingOP::instance();
  // Put in place before the database is opened below, so that it overrides the URL from the
  // settings.
  if (!dbUrl.empty()) settings->setDbUrl(dbUrl);
  TraceClient* trace = TraceClient::Instance();
  if (settings->getTraceFile().empty()) {
    trace->setOutputNone();
  } else if (!trace->setOutputFile(settings->getTraceFile())) {
    error = settings->getTraceFile() + ": the traces cannot be written";
    return 1;
  }
  trace->setLevel(settings->getTraceLevel());
  if (Korvufmdb::CDBMaintain::instance()->Init(kDbConnections) != ResultCode::kSuccess) {
    error = "the database cannot be opened: " + Korvufmdb::CDBMaintain::instance()->lastError();
    return 1;
  }
  engines_ = settings->getCorEngineNum();
  // Set before the attempt, so that engines left by a start that failed halfway are destroyed too.
  started_ = true;
  if (!startEngines(configDir, engines_, error)) return 1;
  CRuleEngineMgr* manager = CRuleEngineMgr::Instance();
  manager->init(engines_, settings->getCorEngineClassType());

  const fmlive::LoadedRules rules = fmlive::loadRules(rulesPath);
  // Printed even when the rules are accepted; only rules.ok decides whether the start goes on.
  for (const std::string& problem : rules.problems) std::cerr << vt::printableText(problem) << "\n";
  if (!rules.ok) {
    error = rulesPath + ": " + std::to_string(rules.problems.size()) + " problem(s)";
    // As a worker's exit status, 2 makes the supervisor stop the whole server, whereas 1 has this
    // worker started again after a backoff.
    return 2;
  }
  longestPeriod_ = rules.longestPeriodSeconds;
  reload_ = std::make_unique<RuleReload>(rulesPath, *manager, rules.disabled);
  listener.listenToEngines(engines_);
  if (!ProductAlarmProcessImpl::Instance()) {
    error = "the product entry did not start";
    return 1;
  }
  return 0;
}

// Needs start() to have set engines_, and must come before step() and startTasks(), which use
// tasks_ unchecked.
void WorkerEngines::makeTasks() { tasks_ = std::make_unique<fmlive::EngineTasks>(engines_); }

void WorkerEngines::step() { tasks_->stepAll(); }

void WorkerEngines::startTasks(const fmlive::ServerClock& clock) { tasks_->start(clock); }

// An empty list counts as accepted without reaching the product entry. When the entry refuses a
// list, its alarms have already been noted in the log and the ID manager, and that is not undone.
bool WorkerEngines::feed(AlmList& alarms) {
  if (alarms.empty()) return true;
  for (const AlmHandle& alarm : alarms) {
    const long csn = alarm->getLogId();
    CAlarmLogMgr::instance()->logAlarm(csn);  // the alarm history, against which IDs age
    FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, csn);
  }
  return ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, alarms) == 0;
}

// The index in the result is the engine's ID, from 0 to engines_ - 1.
std::vector<std::int64_t> WorkerEngines::factsPerEngine() const {
  std::vector<std::int64_t> facts;
  for (long id = 0; id < engines_; ++id) facts.push_back(CCorrelateEngine::Instance(id)->GetObjectCount());
  return facts;
}

// Stops at the first engine that holds a fact, so it is cheaper than adding up factsPerEngine().
bool WorkerEngines::factsHeld() const {
  for (long id = 0; id < engines_; ++id) {
    if (CCorrelateEngine::Instance(id)->GetObjectCount() > 0) return true;
  }
  return false;
}

}  // namespace fmcorr

namespace fmcorr {

RuleReloadSummary WorkerEngines::reloadRules() { return reload_->reload(); }

// Call it after a successful start(), which makes reload_. A single partition sees all alarms
// together, so no check is set for it.
void WorkerEngines::keepRulesToOneNe(int partitions) {
  if (partitions <= 1) return;
  const std::string why = "may relate alarms of different NEs, which " + std::to_string(partitions) +
                          " partitions never see together (fmcorr check --partition-by ne): ";
  // The text is captured by copy because the check runs at later reloads, when this function has
  // long returned.
  reload_->setRuleSetCheck([why](const std::vector<CorrelateRule_t>& rules) {
    std::vector<std::pair<long, std::string>> refused;
    // Each crossing becomes a rule ID with its reason; an empty list means that nothing is
    // refused. Naming the member directly keeps the temporary result alive for the whole loop.
    for (const RuleCrossing& crossing : checkPartitionByNe(rules).crossing)
      refused.emplace_back(crossing.ruleId, why + crossing.reason);
    return refused;
  });
}

}  // namespace fmcorr
