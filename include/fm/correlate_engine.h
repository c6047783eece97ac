// The face of one correlation engine and, through its statics, the registry
// of the five engine slots and the configured string extension field.
// Engines are created on first use and live until Destroy().
#pragma once

#include <ace/RW_Thread_Mutex.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <atomic>
#include <list>
#include <map>
#include <string>

#include "fm/operation_correlation.h"
#include "host/AlarmFieldProp.h"
#include "host/AlmRecord.h"
#include "host/CorrelateRule.h"
#include "vtengine/VtRuleEngine.h"

namespace Korvufm {

class CCorrelateEngine {
 public:
  static constexpr long kEngineSlots = 5;

  // The engine of this ID (0 to 4), created and started on first use; null,
  // with a level-5 trace, for an ID outside the five slots.
  static CCorrelateEngine* Instance(long engineId);
  // Destroys every engine. Each is taken out of its slot under the registry
  // mutex and destroyed outside it: its settlement hands records to the FM
  // server, which may ask Instance() for an engine meanwhile (and gets a fresh
  // one, never the engine being destroyed).
  static void Destroy();
  // The engine that serves an alarm group.
  static long getEngineIDByGroupID(long groupId);
  static long getEngineNum();
  static void setEngineNum(long n);

  // The string extension field, read once per process from alarm_lconf.xml.
  static long initStrExtFields();
  static long getStrExtValue(AlmHandle alarm, const std::string& name, std::string& value, long& delimKind);

  CCorrelateEngine() = default;
  CCorrelateEngine(const CCorrelateEngine& other) : m_lEngineID(other.m_lEngineID) {}
  CCorrelateEngine& operator=(const CCorrelateEngine& other) {
    m_lEngineID = other.m_lEngineID;
    return *this;
  }
  virtual ~CCorrelateEngine();

  // In slot order. The alarm cycle:
  virtual void NextTime(long unused) = 0;
  virtual void AssertObj(const AlmHandle& alarm) = 0;
  virtual void FireAllRules() = 0;
  virtual void processAlarms(const AlmList& batch) = 0;
  virtual int GetObjectCount() = 0;
  // Rule loading and unloading:
  virtual long LoadRules(const std::list<CorrelateRule_t>& rules,
                         std::map<long, std::list<long>>& result) = 0;
  virtual long UnloadRules(const std::list<CorrelateRule_t>& rules,
                           std::map<long, std::list<long>>& result) = 0;
  virtual long LoadRule(const CorrelateRule_t& rule) = 0;
  virtual long UnloadRule(const CorrelateRule_t& rule) = 0;
  virtual void ClassifyAlarms(AlmList& analysable, AlmList& notAnalysable) = 0;
  virtual OperationCorrelation* GetCorrDllHandle() = 0;
  // Rule periods:
  virtual void addRulePeriod(const AlarmInfo_t& kind, long period) = 0;
  virtual void addRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) = 0;
  virtual void delRulePeriod(const AlarmInfo_t& kind, long period) = 0;
  virtual void delRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) = 0;
  // Registration with the rule engine:
  virtual int registerRule(const std::string& ruleText, VTEnumRuleType type) = 0;
  virtual int unregisterRule(const std::string& ruleName) = 0;
  virtual int unregisterAllRule() = 0;
  virtual bool isExistAlmInfo(const AlarmInfo_t& kind, long& period) = 0;
  // Rule text generation:
  virtual long xmlRuleToVtRule(std::list<CorrelateRule_t>& rules,
                               std::map<long, std::list<long>>& result) = 0;

 private:
  // Start-up, called by Instance() only. Declared here, between the public
  // operations, because the FM server calls the interface by slot.
  virtual int InitEngine() = 0;

 public:
  virtual long getEngineID();
  virtual void setEngineID(long engineId);

 protected:
  long m_lEngineID = 0;

 private:
  static std::atomic<CCorrelateEngine*> m_szpInstance[kEngineSlots];
  static std::atomic<long> m_lEngineNum;
  // Recursive: an engine's start-up (its plug-in's factory and Init) may ask
  // for another engine, which is then created on the same thread.
  static ACE_Recursive_Thread_Mutex m_mtxInst;
  static std::map<std::string, XRFMAlarmFieldProp> m_strExtFields;
  static ACE_RW_Thread_Mutex m_strExtFieldsMutex;
  static bool m_bIsExtFieldsEnable;
};

}  // namespace Korvufm
