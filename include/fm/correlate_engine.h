// The face of one correlation engine and, through its statics, the registry
// of the five engine slots and the configured string extension field.
// Engines are created on first use and live until Destroy(); the registry
// owns them, callers only borrow the pointers Instance() returns.
//
// Threads: every member may be called from any thread. The engine's own locks
// order the calls into its rule engine: processAlarms, AssertObj,
// FireAllRules, NextTime and the rule registrations take its engine lock one
// after the other, ClassifyAlarms and the rule periods its period lock. The
// FM server runs processAlarms and NextTime only from the engine's
// CCorrelateTask, and ClassifyAlarms from the product entry's alarm threads.
// Result codes (kSuccess, kFailed, ...) are those of ResultCode, function
// types those of FuncType, both in host/ResultCode.h.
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
  // with a level-5 trace, for an ID outside the five slots. A start-up that
  // failed (no vt_conf.ini, engine switch off) still leaves an engine in the
  // slot, one that correlates nothing: every alarm it is given goes back
  // uncorrelated. CCorrelateEngineVt::ruleEngine() is null on such an engine
  // (correlate_engine_vt.h), the test to make. The pointer stays valid until
  // Destroy(). Any thread; concurrent first calls start the engine once.
  static CCorrelateEngine* Instance(long engineId);
  // Destroys every engine. Each is taken out of its slot under the registry
  // mutex and destroyed outside it: its settlement hands records to the FM
  // server, which may ask Instance() for an engine meanwhile (and gets a fresh
  // one, never the engine being destroyed). Destroying an engine retires its
  // held facts, so their alarms go out through CCorrelateBuff::AddOutRecords
  // on the calling thread. Call it after the correlation tasks are stopped and
  // no alarm thread calls the product entry any more: pointers from Instance()
  // dangle afterwards.
  static void Destroy();
  // The engine that serves an alarm group: the group modulo getEngineNum()
  // (bounded to 1..5), never negative. The product entry does not use it: its
  // merger offers every alarm to engine 0 first (see product_alarm_process_impl.h).
  static long getEngineIDByGroupID(long groupId);
  // The count getEngineIDByGroupID divides by (5 until set); not the settings'
  // engine_count, which the manager and the product entry read themselves.
  static long getEngineNum();
  static void setEngineNum(long n);

  // The string extension field, read once per process from alarm_lconf.xml
  // (engine start-up calls it): kSuccess, or kFailed when the file names no
  // single string extension field (rules on location-ex and appendinfo-ex
  // then match nothing).
  static long initStrExtFields();
  // The value of field `name` of `alarm` (the extension field, location or
  // additional text) and its delimiter kind: kSuccess, or kFailed with `value`
  // empty for another field or when no extension field was configured.
  static long getStrExtValue(AlmHandle alarm, const std::string& name, std::string& value, long& delimKind);

  CCorrelateEngine() = default;
  CCorrelateEngine(const CCorrelateEngine& other) : m_lEngineID(other.m_lEngineID) {}
  CCorrelateEngine& operator=(const CCorrelateEngine& other) {
    m_lEngineID = other.m_lEngineID;
    return *this;
  }
  virtual ~CCorrelateEngine();

  // In slot order. The alarm cycle:

  // Moves the engine's clock to the host clock's now and retires every held
  // fact whose period has run out: each is settled (its actions' results
  // written into the record) and its alarm handed back through
  // CCorrelateBuff::AddOutRecords on the calling thread. The argument is not
  // read. CCorrelateTask calls it once per host-clock second.
  virtual void NextTime(long unused) = 0;
  // Makes one alarm a fact of the engine for the period ClassifyAlarms wrote
  // into the record (getAckOperator, reset to 0 here) and marks its CSN under
  // correlation. The fact shares the record through its own handle; a fact
  // the rule engine refuses is settled at once (handed back uncorrelated).
  // processAlarms calls it; the FM server does not.
  virtual void AssertObj(const AlmHandle& alarm) = 0;
  // Fires the rules on the facts taken in since the last firing, then retires
  // what is due; nothing while the service is stopping (CFMServiceFlag).
  // processAlarms calls it after each batch.
  virtual void FireAllRules() = 0;
  // One batch from the engine's input queue, under the buffer's batch lock:
  // clears and kinds 9 and 20 go to a no-correlation queue (this engine's,
  // else another's, else out at once); the others become facts (AssertObj) unless
  // the engine already holds kMaxFacts or is switched off, and then go out at
  // once with their period reset; then FireAllRules. `batch` stays the
  // caller's; the engine keeps handles to the records it holds, and the FM
  // server must not touch a record from here until it is handed back.
  // CCorrelateTask calls it, on the engine's task thread.
  virtual void processAlarms(const AlmList& batch) = 0;
  // The facts held now (0 for an engine that did not start).
  virtual int GetObjectCount() = 0;
  // Rule loading and unloading. The rules must carry their rule text
  // (xmlRuleToVtRule): an empty text is refused with kRuleEngineRefused and
  // the trace "syntax: expected RULE, found end of text". The FM server
  // places rules through CRuleEngineMgr::addRule, which translates and calls
  // LoadRule.

  // Registers each rule's text and its period for every kind it binds.
  // `result` gets, per failure code, the IDs of the rules that failed:
  // kRuleEngineRefused for a text the rule engine refused (reason traced
  // "VT@n:registerRule:..."), kFailed for a period outside 0..2^31-1 or a
  // switched-off engine. Failed rules go to the rule log as DISABLE copies.
  // kSuccess all loaded, kPartlyFailed some, kFailed none.
  virtual long LoadRules(const std::list<CorrelateRule_t>& rules,
                         std::map<long, std::list<long>>& result) = 0;
  // Removes each rule (by the name in its text) and its periods; facts held
  // for it stay until their periods end. `result` as for LoadRules
  // (kRuleEngineRefused: not registered; such rules go to the rule log as
  // ENABLE copies). kSuccess, kPartlyFailed or kFailed.
  virtual long UnloadRules(const std::list<CorrelateRule_t>& rules,
                           std::map<long, std::list<long>>& result) = 0;
  // One rule, without the rule log: kSuccess, kRuleEngineRefused when the
  // rule engine refuses the text, kFailed for a bad period or a switched-off
  // engine.
  virtual long LoadRule(const CorrelateRule_t& rule) = 0;
  // One rule: kSuccess (also on a switched-off engine), kRuleEngineRefused
  // when it is not registered, kFailed.
  virtual long UnloadRule(const CorrelateRule_t& rule) = 0;
  // Moves to the end of `notAnalysable` the alarms this engine has no period
  // for (events, kinds no loaded rule binds, a period of 0, persisted alarms
  // in persist style) and writes the longest period into the others'
  // getAckOperator; empty handles are dropped. An engine without any period
  // swaps the two lists, so pass `notAnalysable` empty. Any thread; the
  // product entry's merger calls it for every batch.
  virtual void ClassifyAlarms(AlmList& analysable, AlmList& notAnalysable) = 0;
  // The operation-correlation plug-in the engine loaded, owned by the engine;
  // null when none was found or the start-up failed.
  virtual OperationCorrelation* GetCorrDllHandle() = 0;
  // Rule periods, one registration per (kind, period) pair; LoadRule and
  // UnloadRule keep them in step with the rules. Only a host that registers
  // rule text itself (registerRule) calls these.
  virtual void addRulePeriod(const AlarmInfo_t& kind, long period) = 0;
  virtual void addRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) = 0;
  // Removes one registration of the pair; an unknown pair is traced and ignored.
  virtual void delRulePeriod(const AlarmInfo_t& kind, long period) = 0;
  virtual void delRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) = 0;
  // Registration with the rule engine, text only (no periods, no rule log):
  // 0 on success, the rule engine's nonzero code otherwise (reason traced),
  // -1 for an engine that did not start.
  virtual int registerRule(const std::string& ruleText, VTEnumRuleType type) = 0;
  // By the name after "RULE " in the text: 0, or nonzero when not registered.
  virtual int unregisterRule(const std::string& ruleName) = 0;
  // Retires the facts already due, fires the rules once more, retires again,
  // then removes every rule: 0, or nonzero (-1 for an engine that did not start).
  virtual int unregisterAllRule() = 0;
  // True, with the shortest period registered for the kind, when any is.
  virtual bool isExistAlmInfo(const AlarmInfo_t& kind, long& period) = 0;
  // Rule text generation: gives each rule of `rules` without a rule text its
  // text (RULE tesk_adv_cor_<id> ...) and its AlmInfos; rules that have a
  // text are left alone. kSuccess, or the code of the first failure (the
  // parser's codes in `result`, kFailed, kAlarmKindsTooLong for a kind list
  // over 200 characters, a condition's or action's code); the rules before it
  // keep their text. Takes no engine lock: any engine, any thread.
  virtual long xmlRuleToVtRule(std::list<CorrelateRule_t>& rules,
                               std::map<long, std::list<long>>& result) = 0;

 private:
  // Start-up, called by Instance() only. Declared here, between the public
  // operations, because the FM server calls the interface by slot.
  virtual int InitEngine() = 0;

 public:
  // The slot this engine was created in; the registry sets it.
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
