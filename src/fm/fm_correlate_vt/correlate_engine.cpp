// The engine registry (five slots, created on first use) and the string
// extension field shared by all engines.
#include "fm/correlate_engine.h"

#include <ace/Guard_T.h>

#include <list>

#include "fm/correlate_engine_vt.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"
#include "host/Trace.h"
#include "host/XmlConfig.h"

namespace Korvufm {

std::atomic<CCorrelateEngine*> CCorrelateEngine::m_szpInstance[CCorrelateEngine::kEngineSlots] = {};
std::atomic<long> CCorrelateEngine::m_lEngineNum{5};
ACE_Recursive_Thread_Mutex CCorrelateEngine::m_mtxInst;

namespace {
// The engines this thread is starting: a start-up that asks for its own engine
// gets it as it stands, instead of starting it a second time (or waiting for
// itself). No other thread can see them before they are published.
thread_local CCorrelateEngine* t_starting[CCorrelateEngine::kEngineSlots] = {};
}  // namespace
std::map<std::string, XRFMAlarmFieldProp> CCorrelateEngine::m_strExtFields;
ACE_RW_Thread_Mutex CCorrelateEngine::m_strExtFieldsMutex;
bool CCorrelateEngine::m_bIsExtFieldsEnable = false;

CCorrelateEngine* CCorrelateEngine::Instance(long engineId) {
  if (engineId < 0 || engineId >= kEngineSlots) {
    FM_TRACE(5, 16, "VT@%ld:CCorrelateEngine::Instance, engine id out of range 0..%ld", engineId,
             kEngineSlots - 1);
    return nullptr;
  }
  // Published with release after start-up, read with acquire without the lock.
  CCorrelateEngine* engine = m_szpInstance[engineId].load(std::memory_order_acquire);
  if (engine) return engine;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mtxInst);
  engine = m_szpInstance[engineId].load(std::memory_order_acquire);
  if (engine) return engine;
  if (t_starting[engineId]) return t_starting[engineId];
  engine = new CCorrelateEngineVt;
  engine->setEngineID(engineId);
  t_starting[engineId] = engine;
  engine->InitEngine();  // a failed start-up leaves an inert engine in its slot
  t_starting[engineId] = nullptr;
  m_szpInstance[engineId].store(engine, std::memory_order_release);
  return engine;
}

void CCorrelateEngine::Destroy() {
  for (long id = 0; id < kEngineSlots; ++id) {
    CCorrelateEngine* engine = nullptr;
    {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mtxInst);
      engine = m_szpInstance[id].exchange(nullptr, std::memory_order_acq_rel);
    }
    // Destroyed outside the mutex: the destructor settles the facts still held
    // and hands their alarms to the FM server, which may ask Instance() for an
    // engine meanwhile. Out of its slot, this engine is no longer handed out.
    delete engine;
  }
}

long CCorrelateEngine::getEngineIDByGroupID(long groupId) {
  // Bounded to the five slots, and never negative, whatever was configured.
  long count = m_lEngineNum.load(std::memory_order_relaxed);
  if (count > kEngineSlots) count = kEngineSlots;
  if (count <= 1) return 0;
  const long id = groupId % count;
  return id < 0 ? id + count : id;
}

long CCorrelateEngine::getEngineNum() { return m_lEngineNum.load(std::memory_order_relaxed); }

void CCorrelateEngine::setEngineNum(long n) {
  FM_TRACE(3, 16, "VT@,CCorrelateEngine::setEngineNum(%d)", static_cast<int>(n));
  m_lEngineNum.store(n, std::memory_order_relaxed);
}

CCorrelateEngine::~CCorrelateEngine() { FuncTraceWrapper scope(16, "CCorrelateEngine::~CCorrelateEngine"); }

long CCorrelateEngine::getEngineID() { return m_lEngineID; }

void CCorrelateEngine::setEngineID(long engineId) { m_lEngineID = engineId; }

long CCorrelateEngine::initStrExtFields() {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_strExtFieldsMutex);
  if (!m_strExtFields.empty()) return ResultCode::kSuccess;  // read once per process

  m_bIsExtFieldsEnable = false;
  std::string dir;
  getLocalStaticCfgPath(dir);
  std::list<std::string> values;
  getLstValuesFromXml(dir + "alarm_lconf.xml", "/tesk/correlate", "cor_ext_name", values);
  if (values.size() != 1) {
    FM_TRACE(5, 16, "CCorrelateEngine::initStrExtFields,only one extField supported,size:%d",
             static_cast<int>(values.size()));
    return ResultCode::kFailed;
  }
  // Every kind of white space, not blanks only: a pretty-printed file puts
  // line ends and indentation around the name.
  std::string name = values.front();
  FMTrim(name, " \t\r\n\f\v");
  const XRFMAlarmFieldProp* prop = XRFMAlarmFieldPropManager::instance()->getProp(name);
  if (!prop) {
    FM_TRACE(5, 16, "CCorrelateEngine::initStrExtFields,getProp fail field:%s", name.c_str());
    m_strExtFields.clear();
    return ResultCode::kFailed;
  }
  if (prop->getType() != 7) {
    FM_TRACE(5, 16, "CCorrelateEngine::initStrExtFields,not STREXT field:%s", name.c_str());
    m_strExtFields.clear();
    return ResultCode::kFailed;
  }
  m_strExtFields.emplace(name, *prop);
  m_bIsExtFieldsEnable = true;
  FM_TRACE(3, 16, "CCorrelateEngine::initStrExtFields,strExt:%s,m_bIsExtFieldsEnable:%d", name.c_str(), 1);
  return ResultCode::kSuccess;
}

long CCorrelateEngine::getStrExtValue(AlmHandle alarm, const std::string& name, std::string& value,
                                      long& delimKind) {
  value.clear();
  delimKind = 0;
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_strExtFieldsMutex);
  if (!m_bIsExtFieldsEnable) return ResultCode::kFailed;
  auto configured = m_strExtFields.find(name);
  if (configured != m_strExtFields.end()) {
    value = alarm->getStrExtParam(configured->second.getParamGroup(), configured->second.getParamIndex());
    return ResultCode::kSuccess;
  }
  if (name == XRFMAlarmFieldProp::ALARM_FIELD_NAME_LOCATION) {
    value = alarm->getLocation();
    delimKind = alarm->getIntExtParam(1, 14);
    return ResultCode::kSuccess;
  }
  if (name == XRFMAlarmFieldProp::ALARM_FIELD_NAME_APPENDINFO) {
    value = alarm->getAddtionalText();
    delimKind = alarm->getIntExtParam(1, 14);
    return ResultCode::kSuccess;
  }
  FM_TRACE(5, 16, "CCorrelateEngine::getStrExtField,field not found,name:%s", name.c_str());
  return ResultCode::kFailed;
}

}  // namespace Korvufm
