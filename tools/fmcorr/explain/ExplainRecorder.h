// What `explain` needs to know of the named alarms, recorded during the
// replay itself: every firing on them with the tests that held, and, while
// one of them is held, each alarm of a partner kind evaluated with it by the
// rule engine's explain calls at the last moment both facts are alive (the
// retirement of either). Everything else costs one set look-up.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "explain/ExplainRules.h"
#include "host/AlmRecord.h"
#include "vtengine/VtRuleEngine.h"

namespace Korvufm {
class CCorrelateObjectVt;
}

namespace fmcorr {

// A fact as explain names it: its CSN and object number in the rule.
struct ExplainBinding {
  long object = 0;  // 1 for variable a
  long csn = 0;
  Korvufm::AlarmInfo_t kind;
  std::int64_t dueMillis = -1;  // when its wait ends; -1 not known
};

// One firing of a rule on a named alarm.
struct ExplainFiring {
  long rule = 0;
  std::int64_t atMillis = 0;
  long object = 0;  // the named alarm's object in the rule
  std::vector<ExplainBinding> facts;
  std::vector<vt::TestOutcome> tests;  // explainMatch on the firing's facts
};

// The furthest a rule got with one partner of the named alarm.
struct ExplainCandidate {
  long partner = 0;
  Korvufm::AlarmInfo_t partnerKind;
  std::vector<ExplainBinding> facts;  // the tuple evaluated
  vt::ExplainResult result;
  std::map<long, std::string> fieldValues;  // object -> its value of the failed condition's field
  bool capped = false;                      // more tuples than were tried
  std::int64_t atMillis = 0;                // when evaluated: the first of the two to retire
};

// A partner that retired before the named alarm came.
struct ExplainRetired {
  long csn = 0;
  Korvufm::AlarmInfo_t kind;
  std::int64_t arrivedMillis = 0;
  std::int64_t retiredMillis = 0;
};

struct ExplainTarget {
  long csn = 0;
  Korvufm::AlarmInfo_t kind;
  std::int8_t recordKind = 1;
  int levelIn = 0;
  std::string neFdn;
  std::int64_t arrivedMillis = 0;
  bool arrived = false;
  bool bypasses = false;                        // a kind that passes every engine without becoming a fact
  long engineFull = -1;                         // the engine's facts when it came at the ceiling; -1 not
  long engine = -1;                             // the engine that held it
  bool held = false;                            // became a fact
  Korvufm::CCorrelateObjectVt* fact = nullptr;  // while held
  std::int64_t retiredMillis = -1;
  std::vector<ExplainFiring> firings;
  std::map<long, std::map<long, ExplainCandidate>> candidates;  // rule -> partner CSN -> outcome
  std::map<long, ExplainRetired> retiredBefore;                 // rule -> the partner last retired
  // As handed back (the alarm's own record, not a clear record added).
  bool handedBack = false;
  std::int64_t handedBackMillis = 0;
  int levelOut = 0;
  std::string rootId;
  std::string corrId;
  bool discarded = false;
  std::int64_t discardedMillis = 0;
  std::set<long> sharing;  // alarms whose correlation ID shares a group with this one's
};

class ExplainRecorder {
 public:
  // At most this many tuples for a rule of three or more objects.
  static const std::size_t kMaxTuples = 64;

  void setRules(ExplainRules rules) { rules_ = std::move(rules); }
  const ExplainRules& rules() const { return rules_; }
  // A named alarm, from the input, before the replay.
  void addTarget(const Korvufm::AlmRecord_t& alarm, std::int64_t arrivedMillis, bool bypasses);
  bool isTarget(long csn) const { return targets_.count(csn) != 0; }
  // Learns the engines' rules and the kinds the named alarms' rules bind,
  // whose facts are then followed from insertion.
  void install(long engines);

  // The replay's hooks, all on its thread.
  void onArrive(long csn);
  void onEngineFull(long csn, long facts);
  void onInsert(Korvufm::CCorrelateObjectVt* fact);
  void onFire(const std::string& rule, const std::vector<void*>& facts);
  void onRetire(void* fact, const std::string& className);
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis);
  void onDiscarded(long csn, std::int64_t atMillis);
  // Once the replay is over: the alarms each named alarm shares its group with.
  void finish();

  const ExplainTarget& target(long csn) const { return targets_.at(csn); }

 private:
  struct Held {
    Korvufm::CCorrelateObjectVt* fact;
    std::string className;
  };
  // Whether `fact`, retiring before the named alarm came, could have been
  // its partner in `rule`: the checks a held partner meets before evaluation.
  bool couldPartner(const ExplainRule& rule, const ExplainTarget& target,
                    const Korvufm::CCorrelateObjectVt& fact, const vt::FactRef& factRef) const;
  void evaluate(ExplainTarget& target, Korvufm::CCorrelateObjectVt* targetFact, const vt::FactRef& targetRef,
                Korvufm::CCorrelateObjectVt* partner, const vt::FactRef& partnerRef);
  void evaluateRule(const ExplainRule& rule, VtRuleEngine& engine, ExplainTarget& target,
                    Korvufm::CCorrelateObjectVt* targetFact, const vt::FactRef& targetRef,
                    Korvufm::CCorrelateObjectVt* partner, const vt::FactRef& partnerRef);

  ExplainRules rules_;
  std::map<long, ExplainTarget> targets_;
  std::set<Korvufm::AlarmInfo_t> partnerKinds_;  // every kind of every enabled rule naming a target's kind
  std::unordered_map<void*, Held> held_;         // the held facts of those kinds
  std::unordered_map<void*, long> targetFacts_;  // held fact -> named CSN
  std::map<long, std::set<long>> groups_;  // correlation-ID token -> alarms masked in it and their roots
  std::vector<std::map<long, vt::RuleInfo>> infos_;  // per engine: rule ID -> the rule as the engine has it
};

}  // namespace fmcorr
