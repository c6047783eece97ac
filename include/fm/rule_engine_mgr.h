// The rule engine manager: which correlation engine holds each rule, so that
// rules sharing alarm kinds sit in one engine, and the grouping order of rule lists.
// It is the FM server's way of loading rules: addRule translates a rule read
// by loadRuleFile (host/RuleFile.h), places it and loads it into its engine.
//
// Threads: every member may be called from any thread. addRule and delRule
// take the table's write lock for the whole placement, so rule changes are
// one at a time; they run while alarms flow (the engines' own locks order
// them against the correlation tasks). The manager keeps copies of the rules;
// the engines are the registry's (correlate_engine.h).
// Result codes (kSuccess, kFailed, ...) are those of ResultCode, function
// types those of FuncType, both in host/ResultCode.h.
#pragma once

#include <ace/RW_Thread_Mutex.h>

#include <atomic>
#include <list>
#include <map>
#include <set>

#include "host/CorrelateRule.h"

namespace Korvufm {

class CRuleEngineMgr {
 public:
  using RuleMap = std::map<CorRuleID_t, CorrelateRule_t>;
  using EngineRuleTable = std::map<long, RuleMap>;
  using KindSet = std::set<AlarmInfo_t>;
  using KindIndex = std::map<AlarmInfo_t, long>;

  // The manager, created on first use with the settings' engine_count and
  // engine_class_type (init). Any thread; valid until Destroy().
  static CRuleEngineMgr* Instance();
  // Forgets the table; rules stay loaded in their engines. Call it when no
  // thread uses the manager, at shutdown before CCorrelateEngine::Destroy().
  static void Destroy();

  // Engine count 1 to 5 and class type 0 or 1; anything else becomes 1 (traced).
  // Returns kSuccess. Call it before the first addRule when the count differs
  // from the settings' (as fmcorr's --engines does); it does not move rules.
  int init(const long& lEngineNum, const long& lClassType);
  // Orders rules group by group (related rules together), so that adding them
  // in this order moves none; returns kSuccess.
  int sortRules(std::list<CorrelateRule_t>& rules) const;
  // Translates the rule when it has no rule text (through engine 0's
  // xmlRuleToVtRule), places it in the engine that holds rules sharing its
  // kinds (pulling related rules of other engines over), else in the least
  // loaded one, and loads it there. kSuccess when loaded, and also when a rule
  // of this ID is placed already (nothing changes: delRule first to replace
  // it); otherwise the translation's code (the rule is not placed) or
  // LoadRule's (kRuleEngineRefused when refused, kFailed bad period or engine
  // not started). The caller keeps `rule`; the manager keeps a translated copy.
  // A rule with state DISABLE is loaded like any other: leave such rules out.
  int addRule(const CorrelateRule_t& rule);
  // Unloads and forgets one rule; its held facts wait out their periods.
  // Returns kSuccess, also for a rule not placed (traced).
  int delRule(const CorRuleID_t& ruleId);
  // The engine that holds the rule, or -1.
  void getEngieIDByRuleID(const CorRuleID_t& ruleId, long& engineId);

  // Watching: a copy of the table (engine -> rule ID -> rule as loaded), and
  // the configuration in use.
  EngineRuleTable engineRules();
  long engineNum() const { return m_lEngineNum; }
  long classType() const { return m_lClassType; }

  CRuleEngineMgr(const CRuleEngineMgr&) = delete;
  CRuleEngineMgr& operator=(const CRuleEngineMgr&) = delete;

 private:
  friend class RuleEngineMgrTestAccess;

  CRuleEngineMgr();

  long getAllocatorEngineID();
  int registerRule(const long& engineId, const CorrelateRule_t& rule) const;
  int unRegisterRule(const long& engineId, const CorrelateRule_t& rule) const;
  void getRuleInfoByRuleID(const CorRuleID_t& ruleId, const EngineRuleTable& table, long& engineId,
                           CorrelateRule_t& rule) const;
  // Step 7 of placement: moves the rules of other engines linked to `missing` into `target`.
  void pullRelatedRules(long target, const KindSet& missing);
  // A moved rule the target refused: unloaded there and loaded again; true when it took it.
  bool reloadIntoTarget(long target, const CorrelateRule_t& rule);
  // A moved rule no engine holds now: a DISABLE copy to the rule log, and a trace.
  void reportDisabled(long target, const CorrelateRule_t& rule);

  // Grouping operations.
  void getGroupIDByRule(const RuleMap& rules, KindSet& out) const;
  void getRuleIDRecursive(KindSet& kinds, const RuleMap& rules, std::list<CorRuleID_t>& ids) const;
  void buildIndex(const EngineRuleTable& table, KindIndex& index) const;
  int diffSet(const KindSet& a, const KindSet& b, KindSet& out) const;
  // diffSet of `kinds` against the kinds of `engine`'s rules, from the counts
  // below rather than from every rule of the engine (1 all held, 2 some, 0 none).
  int relationToEngine(long engine, const KindSet& kinds, KindSet& missing) const;
  void countKinds(long engine, const KindSet& kinds, long delta);
  void recountKinds();

  static std::atomic<CRuleEngineMgr*> m_pInstance;

  EngineRuleTable m_mapEngineRules;
  // Engine -> alarm kind -> how many of its rules name the kind; follows
  // m_mapEngineRules, so that placing a rule does not walk every placed rule.
  std::map<long, std::map<AlarmInfo_t, long>> m_mapKindCounts;
  ACE_RW_Thread_Mutex m_rwLock;  // guards m_mapEngineRules and m_mapKindCounts
  long m_lEngineNum = 1;
  long m_lClassType = 1;
};

}  // namespace Korvufm
