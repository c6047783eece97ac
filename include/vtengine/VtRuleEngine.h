// The rule engine the correlation engines drive: a forward-chaining engine
// over facts inserted by the host, with rules written in its text language
// (see docs/rule-language.md). One instance is used by one thread at a time;
// the caller serialises access.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  std::uint64_t matched = 0;       // matches put on the agenda
  std::uint64_t fired = 0;         // matches whose actions ran
  std::uint64_t stale = 0;         // matches dropped at re-check before firing
  std::uint64_t retired = 0;       // facts destroyed, for whatever reason
  std::uint64_t actionErrors = 0;  // actions that threw
  std::size_t facts = 0;           // facts held now
  std::size_t rules = 0;           // rules registered now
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
  vt::Stats stats() const;
  std::vector<std::string> ruleNames() const;

 private:
  std::unique_ptr<vt::Engine> impl_;
};
