// Start-up and shutdown of a correlation engine, and the thin wrappers around
// the rule engine's registration calls.
#include "fm/correlate_engine_vt.h"

#include <ace/Guard_T.h>

#include <exception>
#include <memory>
#include <new>

#include "fm/correlate_object_vt.h"
#include "host/AlarmServices.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"
#include "host/RuleParser.h"
#include "host/Settings.h"
#include "host/Trace.h"
#include "host_rule_clock.h"

namespace Korvufm {

// Brings up one correlation engine, tears it down, and passes rule registration on to the rule
// engine it owns. InitEngine reads the settings, builds the rule engine if the switch is on, then
// loads the optional plug-in. Registration calls take the engine's write lock and depend on that
// rule engine, so they return -1 while there is none. The destructor undoes the start-up in
// reverse.
CCorrelateEngineVt::CCorrelateEngineVt() {
  m_lEngineID = 0;
  FM_TRACE(3, 16, "CCorrelateEngineVt::CCorrelateEngineVt");
}

int CCorrelateEngineVt::InitEngine() {
  FuncTraceWrapper scope(16, "CCorrelateEngineVt::InitEngine");

  // A failure here is only traced; start-up goes on without the string extension field.
  if (CCorrelateEngine::initStrExtFields() != ResultCode::kSuccess) {
    FM_WTRACE(5, 16, L"CCorrelateEngineVt::InitEngine initStrExtFields fail !");
  }
  // Unlike the extension field, missing restrictions end the start-up before a rule engine exists.
  if (CRuleParser::Instance()->LoadFormRestriction(m_ruleRestrict) != ResultCode::kSuccess) {
    FM_WTRACE(5, 16, L"CCorrelateEngineVt::InitEngine LoadFormRestriction fail !");
    return ResultCode::kFailed;
  }
  m_engineSwitchTag = CCorrelateMaintain::Instance()->GetEngineSwitchTag();
  // Switched off counts as success, yet leaves no rule engine and no plug-in.
  if (!m_engineSwitchTag) {
    FM_TRACE(5, 16, "VT@%d:CCorrelateEngineVt::InitEngine, the engine switch is off, no further start-up",
             static_cast<int>(m_lEngineID));
    return ResultCode::kSuccess;
  }
  m_lCorEngineNum = CKorvuSettingOP::instance()->getCorEngineNum();

  try {
    const std::string root = getEnvValue("KORVU_ROOT");
    std::string confFile;
    getLocalStaticCfgPath(confFile);
    confFile += "vt_conf.ini";
    FM_TRACE(3, 16, " m_RuleEngine->init1.%s", confFile.c_str());
    m_RuleEngine = new (std::nothrow) VtRuleEngine;
    if (!m_RuleEngine) return ResultCode::kFailed;
    // Set before any fact is inserted, so that all lifetimes are measured on the same clock.
    m_RuleEngine->setClock(std::make_shared<HostRuleClock>());
    registerCorrelateObjectClass();  // the facts this engine inserts
    const int lret = m_RuleEngine->init(root.c_str(), confFile.c_str());
    FM_TRACE(3, 16, " m_RuleEngine->init3, lret:%d", lret);
    // A refused configuration is traced but does not stop the start-up; the rule engine is kept.
    if (lret != 0)
      FM_TRACE(5, 16, "VT@%d:%s", static_cast<int>(m_lEngineID),
               m_RuleEngine->lastError().toString().c_str());
  } catch (...) {
    FM_TRACE(5, 16, "InitEngine, Vantrel engine init fail!");
    return ResultCode::kFailed;
  }

  if (LoadCorreOperationdll() != ResultCode::kSuccess)
    FM_TRACE(5, 16, "InitEngine, LoadCorreOperationdll fail! Continue.");
  OperationCorrelation* plugin = GetCorrDllHandle();
  if (!plugin) {
    FM_TRACE(5, 16, "InitEngine, CorrDllHandle is null! Continue.");
  } else {
    // Called before the trace, never inside it: a trace's arguments are not
    // evaluated when its level or module is off.
    std::string param;
    const int initResult = plugin->Init(param);
    FM_TRACE(5, 16, "InitEngine, CorrDll init return value[%d].Continue.", initResult);
  }
  m_bPersistStyle = CAlmPersistSettingMgr::Instance()->GetPersistStyle() != 0;
  return ResultCode::kSuccess;
}

CCorrelateEngineVt::~CCorrelateEngineVt() {
  FuncTraceWrapper scope(16, "CCorrelateEngineVt::~CCorrelateEngineVt");
  // The rule engine goes first, because retiring its facts can still run host code, then the
  // plug-in object, and its library last, since Release runs code inside it.
  if (m_engineSwitchTag) {
    delete m_RuleEngine;  // retires every fact still held
    m_RuleEngine = nullptr;
    if (m_pOperateCorrHandle) m_pOperateCorrHandle->Release();
  }
  m_pOperateCorrHandle = nullptr;
  delete m_pCorrDll;  // unloads the plug-in library, now that nothing calls it
  m_pCorrDll = nullptr;
}

int CCorrelateEngineVt::registerRule(const std::string& ruleText, VTEnumRuleType type) {
  // The rule engine serves one thread at a time. Holding the lock past the call also keeps
  // lastError() that of this rule.
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwEngineLock);
  // -1 lies outside the rule engine's own codes, which run from 0 to 7.
  if (!m_RuleEngine) return -1;
  const int result = m_RuleEngine->RegisterRule(ruleText.c_str(), type);
  if (result != 0) {  // why, for the rule's author
    FM_TRACE(5, 16, "VT@%d:registerRule:%s", static_cast<int>(m_lEngineID),
             m_RuleEngine->lastError().toString().c_str());
  }
  return result;
}

int CCorrelateEngineVt::unregisterRule(const std::string& ruleName) {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwEngineLock);
  if (!m_RuleEngine) return -1;
  return m_RuleEngine->DeregisterRule(ruleName.c_str());
}

int CCorrelateEngineVt::unregisterAllRule() {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwEngineLock);
  if (!m_RuleEngine) return -1;
  // Retires facts already due, so that Shoot does not match them.
  m_RuleEngine->Timeout(0);
  // Fires what is pending while the rules still exist; once they are deregistered, those matches
  // could not be made.
  m_RuleEngine->Shoot();
  m_RuleEngine->Timeout(0);
  return m_RuleEngine->DeregisterAllRule();
}

}  // namespace Korvufm
