// The correlation engine that drives one Vantrel rule-engine instance.
// Locks: m_rwEngineLock guards every call into m_RuleEngine; m_rwPeriodLock
// guards m_mapAlmPeriod; m_ruleSetMutex serialises rule unloading;
// m_rwCorrDllLock guards the plug-in.
#pragma once

#include <ace/DLL.h>
#include <ace/RW_Thread_Mutex.h>

#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>

#include "fm/correlate_engine.h"
#include "host/CorrelateRule.h"

namespace Korvufm {

class CCorrelateEngineVt : public CCorrelateEngine {
 public:
  CCorrelateEngineVt();
  ~CCorrelateEngineVt() override;

  // The fact ceiling: above it alarms bypass correlation instead of waiting.
  static constexpr int kMaxFacts = 6000;

  void NextTime(long unused) override;
  void AssertObj(const AlmHandle& alarm) override;
  void FireAllRules() override;
  void processAlarms(const AlmList& batch) override;
  int GetObjectCount() override;
  long LoadRules(const std::list<CorrelateRule_t>& rules, std::map<long, std::list<long>>& result) override;
  long UnloadRules(const std::list<CorrelateRule_t>& rules, std::map<long, std::list<long>>& result) override;
  long LoadRule(const CorrelateRule_t& rule) override;
  long UnloadRule(const CorrelateRule_t& rule) override;
  void ClassifyAlarms(AlmList& analysable, AlmList& notAnalysable) override;
  OperationCorrelation* GetCorrDllHandle() override;
  void addRulePeriod(const AlarmInfo_t& kind, long period) override;
  void addRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) override;
  void delRulePeriod(const AlarmInfo_t& kind, long period) override;
  void delRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) override;
  int registerRule(const std::string& ruleText, VTEnumRuleType type) override;
  int unregisterRule(const std::string& ruleName) override;
  int unregisterAllRule() override;
  bool isExistAlmInfo(const AlarmInfo_t& kind, long& period) override;
  long xmlRuleToVtRule(std::list<CorrelateRule_t>& rules, std::map<long, std::list<long>>& result) override;

  // The engine's rule engine, for the host program to watch firings and
  // refusals (setListener, lastError); null before a successful start-up.
  VtRuleEngine* ruleEngine() const { return m_RuleEngine; }

 private:
  int InitEngine() override;
  // Rule text generation: the rule's name from its text, the FACT and APPLY
  // blocks, and one statement form per condition field.
  void getRuleName(const std::string& strRuleContent, std::string& strRuleName);
  long processCond(const std::list<RuleCondItem_t>& conds, std::string& out);
  long processAct(std::set<long>& objs, const std::list<RuleActItem_t>& acts, std::string& out);
  long processNETypeCond(const RuleCondItem_t& cond, std::string& out);
  long processNEFdnCond(const RuleCondItem_t& cond, std::string& out);
  long processFdnCond(const RuleCondItem_t& cond, std::string& out);
  long processOccTimeCond(const RuleCondItem_t& cond, std::string& out);
  long processLocationAndAppendInfoCond(const RuleCondItem_t& cond, std::string& out);
  long processLocationAndAppendInfoCondEx(const RuleCondItem_t& cond, std::string& out);
  int LoadCorreOperationdll();

  VtRuleEngine* m_RuleEngine = nullptr;
  bool m_engineSwitchTag = false;
  RuleRestrict_t m_ruleRestrict;
  ACE_RW_Thread_Mutex m_ruleSetMutex;
  // Every alarm each engine is offered looks its kind up here: hashed.
  struct AlarmKindHash {
    std::size_t operator()(const AlarmInfo_t& kind) const noexcept {
      return static_cast<std::size_t>(kind.groupId) * 1000003u ^ static_cast<std::size_t>(kind.alarmId);
    }
  };
  std::unordered_map<AlarmInfo_t, std::multiset<long>, AlarmKindHash> m_mapAlmPeriod;
  ACE_RW_Thread_Mutex m_rwPeriodLock;
  ACE_RW_Thread_Mutex m_rwEngineLock;
  ACE_DLL* m_pCorrDll = nullptr;
  OperationCorrelation* m_pOperateCorrHandle = nullptr;
  ACE_RW_Thread_Mutex m_rwCorrDllLock;
  bool m_bPersistStyle = false;
  long m_lCorEngineNum = 1;
};

}  // namespace Korvufm
