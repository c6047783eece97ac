// Starting and driving the library in a partition worker.
#include "serve/WorkerEngines.h"

#include <algorithm>
#include <iostream>
#include <list>

#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "fm/rule_engine_mgr.h"
#include "host/AlarmLogMgr.h"
#include "host/DBMaintain.h"
#include "host/HostEnv.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "rules/RuleCommands.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

namespace {
constexpr long kDbConnections = 5;
}

WorkerEngines::~WorkerEngines() {
  for (auto& task : tasks_) task->stop();
  tasks_.clear();
  if (started_) CCorrelateEngine::Destroy();
}

int WorkerEngines::start(const std::string& configDir, const std::string& dbUrl, const std::string& rulesPath,
                         vt::Listener& listener, std::string& error) {
  setLocalStaticCfgPath(configDir);
  CKorvuSettingOP* settings = CKorvuSettingOP::instance();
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
  started_ = true;
  if (!startEngines(configDir, engines_, error)) return 1;
  CRuleEngineMgr* manager = CRuleEngineMgr::Instance();
  manager->init(engines_, settings->getCorEngineClassType());

  std::vector<RuleProblem> problems;
  std::list<CorrelateRule_t> rules = readAndTranslate(rulesPath, problems);
  manager->sortRules(rules);  // related rules one after another, so that they land together
  for (const CorrelateRule_t& rule : rules) {
    const int placed = manager->addRule(rule);
    if (placed != ResultCode::kSuccess) {
      problems.push_back({rulesPath + ":" + std::to_string(ruleLine(rulesPath, rule.ruleId.getRuleID())) +
                          ": rule " + std::to_string(rule.ruleId.getRuleID()) +
                          ": could not be placed in an engine (result " + std::to_string(placed) + ")"});
    }
    longestPeriod_ = std::max(longestPeriod_, rule.period);
  }
  if (!problems.empty()) {
    for (const RuleProblem& problem : problems) std::cerr << vt::printableText(problem.text) << "\n";
    error = rulesPath + ": " + std::to_string(problems.size()) + " problem(s)";
    return 2;
  }
  for (long id = 0; id < engines_; ++id)
    dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id))->ruleEngine()->setListener(&listener);
  if (!ProductAlarmProcessImpl::Instance()) {
    error = "the product entry did not start";
    return 1;
  }
  return 0;
}

void WorkerEngines::makeTasks() {
  for (long id = 0; id < engines_; ++id) {
    CCorrelateEngine* engine = CCorrelateEngine::Instance(id);
    tasks_.push_back(std::make_unique<CCorrelateTask>(
        id, [engine](const AlmList& batch) { engine->processAlarms(batch); },
        [engine](long unused) { engine->NextTime(unused); }));
  }
}

void WorkerEngines::step() {
  for (auto& task : tasks_) task->step();
}

void WorkerEngines::startTasks(std::chrono::milliseconds period) {
  for (auto& task : tasks_) task->start(period);
}

bool WorkerEngines::feed(AlmList& alarms) {
  if (alarms.empty()) return true;
  for (const AlmHandle& alarm : alarms) {
    const long csn = alarm->getLogId();
    CAlarmLogMgr::instance()->logAlarm(csn);  // the alarm history, against which IDs age
    FMIdMgr::instance()->noteIssued(FMIdMgr::kCsnIdType, csn);
  }
  return ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, alarms) == 0;
}

void WorkerEngines::storeAndAgeIds() {
  CProcessAlmCorrId* ids = CProcessAlmCorrIdMgr::Instance();
  if (ids->storeCorrIdIntoDB() == ResultCode::kFailed)  // the unstored IDs stay queued for the next cycle
    std::cerr << "fmcorr serve: correlation IDs not stored this cycle (see the trace)\n";
  ids->deleteCorrIdFromDBAndMem();
}

std::vector<std::int64_t> WorkerEngines::factsPerEngine() const {
  std::vector<std::int64_t> facts;
  for (long id = 0; id < engines_; ++id) facts.push_back(CCorrelateEngine::Instance(id)->GetObjectCount());
  return facts;
}

bool WorkerEngines::factsHeld() const {
  for (long id = 0; id < engines_; ++id) {
    if (CCorrelateEngine::Instance(id)->GetObjectCount() > 0) return true;
  }
  return false;
}

}  // namespace fmcorr
