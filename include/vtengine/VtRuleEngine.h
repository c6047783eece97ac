// The rule engine the correlation engines drive: a forward-chaining engine
// over facts inserted by the host, with rules written in its text language
// (see docs/rule-language.md). One instance is used by one thread at a time;
// the caller serialises access.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vtengine/VtClock.h"
#include "vtengine/VtError.h"
#include "vtengine/VtListener.h"

enum VTEnumRuleType {
  VT_RULE_TYPE_NONE = 0,
  VT_RULE_TYPE_NORMAL = 1,  // the only type: a rule with FACT and ACT blocks
};

namespace vt {
class Engine;

struct Stats {
  std::uint64_t inserted = 0;      // facts taken in
  std::uint64_t matched = 0;       // matches built, whether when a Shoot starts or when due
  std::uint64_t fired = 0;         // matches whose actions ran
  std::uint64_t stale = 0;         // matches dropped at re-check before firing
  std::uint64_t retired = 0;       // facts destroyed, for whatever reason
  std::uint64_t actionErrors = 0;  // actions that threw
  std::size_t facts = 0;           // facts held now
  std::size_t rules = 0;           // rules registered now
};

// Explain (docs/rule-language.md, "Explain"): a rule's compiled tests run on
// facts the caller names, each reported with the values it saw.

// A fact handed to explain. A fact the engine holds may be named by its
// pointer alone; any other (a scratch fact the program builds) needs the name
// of its registered class as well.
struct FactRef {
  FactRef(void* heldFact) : object(heldFact) {}  // NOLINT(google-explicit-constructor): a held fact
  FactRef(void* fact, std::string registeredClass) : object(fact), className(std::move(registeredClass)) {}
  void* object = nullptr;
  std::string className;  // empty: the class the engine holds the fact as
};

struct RuleVarInfo {
  std::string name;       // as declared: "a"
  std::string className;  // the registered class of the facts it binds
};

struct RuleInfo {
  std::string name;
  std::int64_t priority = 0;
  std::vector<RuleVarInfo> vars;  // in declaration order
};

// Where the engine runs a test.
enum class ExplainStage {
  Alpha,    // a test of one variable against constants: which facts it can bind
  LookUp,   // answered by a hash look-up while joining, or narrowed by one (a
            // predicate declared with sameKeyWhen: keys that differ fail it)
  Join,     // run once its variables are bound
  Recheck,  // run again before firing; listed only when it fails there
};

const char* explainStageName(ExplainStage stage);

// One side of a test, or an argument of a call, with what it came to.
struct ExplainOperand {
  std::string text;    // as rule text writes it: a.NEFDN, 0, "slot", b.MatchNEFDN(a.NEFDN)
  std::string value;   // 100, "NE=1" (strings quoted, escaped as in rule text), a fact as its variable
  std::string member;  // the field read or the method called; empty for a constant or a variable
  std::vector<ExplainOperand> args;  // a call's arguments
  // A call of a predicate the class declares an equality or a shared key on
  // (MatchNEFDN is NEFDN == x): that field of the fact called, and its value.
  std::string receiverField;  // b.NEFDN
  std::string receiverValue;
};

struct TestOutcome {
  std::string text;  // the test as written in the rule: a.OccurTime < b.OccurTime
  int line = 0;      // of the test in the rule text, from 1
  std::string op;    // ==, !=, <, >, <=, >=; empty for a test on its own (holds when not 0)
  ExplainOperand lhs;
  ExplainOperand rhs;             // empty for a test on its own
  std::vector<std::string> vars;  // the variables it reads, in declaration order
  ExplainStage stage = ExplainStage::Join;
  bool holds = false;
};

struct ExplainResult {
  // Not ok: the facts could not be evaluated, and `tests` is empty.
  // kErrNotFound: unknown-rule, unknown-variable; kErrArgument: fact-count,
  // null-argument, unknown-class, wrong-class, not-held, same-fact. Or
  // kErrSemantic, test-threw: a fact's method threw in the last test run;
  // `tests` holds those before it.
  Error error;
  // Every test holds: the engine fires the rule for these facts (explainBind:
  // the variable can bind the fact).
  bool holds = false;
  // The tests run, in the order the engine runs them, each once; it stops at
  // the first that fails.
  std::vector<TestOutcome> tests;

  const TestOutcome* failure() const {
    return error.ok() && !holds && !tests.empty() ? &tests.back() : nullptr;
  }
};
}  // namespace vt

class VtRuleEngine {
 public:
  VtRuleEngine();
  // Retires every fact still held, in expiry order, so none is lost.
  ~VtRuleEngine();
  VtRuleEngine(const VtRuleEngine&) = delete;
  VtRuleEngine& operator=(const VtRuleEngine&) = delete;

  // Reads the configuration file (INI): which fact class each type word of
  // rule text stands for, and which fields rule text may name. 0 on success.
  int init(const char* root, const char* confFile);

  // Parses, checks and compiles one rule. 0 on success; otherwise nothing of
  // the rule is registered and lastError() tells why.
  int RegisterRule(const char* ruleText, VTEnumRuleType type);
  int DeregisterRule(const char* ruleName);
  int DeregisterAllRule();

  // Retires now every fact whose lifetime ends within `seconds` from now
  // (0: those already due).
  void Timeout(int seconds);

  // Takes ownership of `fact`, an object of the registered class `className`,
  // for `lifetimeSeconds`. 0 on success; on refusal the fact stays the caller's.
  int InsertElement(const char* className, void* fact, unsigned long lifetimeSeconds);

  // Finds the matches that involve facts inserted since the previous Shoot (all
  // held facts for a rule registered since then) and fires them by priority.
  void Shoot();

  // Retires, in expiry order, every fact whose lifetime has run out.
  void nextTime();

  int GetCurWMENum() const;

  // Beyond the host interface.
  const vt::Error& lastError() const;
  void setClock(std::shared_ptr<const vt::Clock> clock);
  void setListener(vt::Listener* listener);
  // Shoot builds the matches of a rule whose tests read only fixed state (see
  // ClassBuilder::fixedWhileHeld) when they are due to fire, and skips those of
  // a fact removed before its turn. With `eager`, it builds every match before
  // firing any, as it does for other rules. The firings are the same; the
  // setting is for comparing the two.
  void setEagerAgenda(bool eager);
  vt::Stats stats() const;
  std::vector<std::string> ruleNames() const;
  // The clock time (ms) at which the held fact due first retires at a
  // nextTime; -1 when no fact is held. Lets a host move its clock straight
  // there when nothing else is to happen before.
  std::int64_t nextDueMillis();

  // Explain: why a rule does or does not fire for given facts, by running the
  // rule's compiled tests as the engine does. Nothing of the engine changes (no
  // firing, no agenda, no fact taken in or retired, lastError() kept). May be
  // called between Shoot calls and from a Listener's onFire, where the bound
  // facts are as the engine tested them. Facts the engine holds are taken as
  // held; others as if inserted now, after every held fact, in the order given.
  // Slow: it looks for each fact among all held ones.

  // Every registered rule, by name.
  std::vector<vt::RuleInfo> ruleInfos() const;
  // Whether `variable` of `rule` can bind `fact`, by the tests its alpha memory
  // answers (read-only fields against constants: a.GroupID == 1), in rule-text
  // order. The variable's other tests (calls, writable fields) run as joins.
  vt::ExplainResult explainBind(const std::string& rule, const std::string& variable,
                                const vt::FactRef& fact) const;
  // Whether `rule` fires for `facts`, one per variable in declaration order:
  // every variable's alpha tests, then the joins in the order of the plan the
  // newest fact seeds, then the re-check before firing. A Listener's facts
  // convert: std::vector<vt::FactRef>(facts.begin(), facts.end()).
  vt::ExplainResult explainMatch(const std::string& rule, const std::vector<vt::FactRef>& facts) const;

 private:
  std::unique_ptr<vt::Engine> impl_;
};
