// The engine behind VtRuleEngine: its configuration, its rules, its working
// memory and the Shoot / nextTime cycle. Not thread-safe: the owner
// serialises calls. While the engine runs facts' methods, actions and
// destructors (busy_), calls back into it are refused.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Agenda.h"
#include "Config.h"
#include "LazyAgenda.h"
#include "Rule.h"
#include "WorkingMemory.h"
#include "vtengine/VtClock.h"
#include "vtengine/VtError.h"
#include "vtengine/VtListener.h"
#include "vtengine/VtRuleEngine.h"

namespace vt {

class Matcher;

class Engine {
 public:
  Engine();
  ~Engine();

  int init(const char* root, const char* confFile);
  int registerRule(const char* text, VTEnumRuleType type);
  int deregisterRule(const char* name);
  int deregisterAll();
  void timeout(int seconds);
  int insert(const char* className, void* fact, unsigned long lifetimeSeconds);
  void shoot();
  void nextTime();
  int factCount() const { return static_cast<int>(memory_.size()); }
  bool nextExpiry(std::int64_t& millis) { return memory_.nextExpiry(millis); }

  const Error& lastError() const { return error_; }
  void setClock(std::shared_ptr<const Clock> clock);
  void setListener(Listener* listener) { listener_ = listener; }
  // Build every match of a Shoot before firing any, as for rules whose tests
  // read changeable state; the firing order is the same either way.
  void setEagerAgenda(bool eager) { eagerAgenda_ = eager; }
  Stats stats() const;
  std::vector<std::string> ruleNames() const;

  // Explain.cpp.
  std::vector<RuleInfo> ruleInfos() const;
  ExplainResult explainBind(const std::string& rule, const std::string& variable, const FactRef& fact) const;
  ExplainResult explainMatch(const std::string& rule, const std::vector<FactRef>& facts) const;

 private:
  class BusyScope;

  int refuse(int code, const char* tag, std::string message);
  bool refuseIfBusy(const char* operation);
  void link(Rule* rule);
  void unlink(Rule* rule);
  void retireDue(std::int64_t limitMillis, RetireReason reason);
  void retire(FactRecord* fact, RetireReason reason);
  bool everyHeldFactIsNew() const;
  void collect(Matcher& eager);
  void fireInOrder();
  void fire(Rule& rule, FactRecord* const* bound);
  const Rule* explainedRule(const std::string& name, ExplainResult& out) const;
  bool resolve(const Rule& rule, int var, const FactRef& fact, const FactRecord*& held,
               ExplainResult& out) const;

  Config config_;
  bool configured_ = false;
  std::string root_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<const ClassDesc> lastClass_;  // of the last InsertElement
  Listener* listener_ = nullptr;
  Error error_;
  Stats stats_;
  mutable bool busy_ = false;  // also while explain runs facts' methods
  bool shooting_ = false;
  bool eagerAgenda_ = false;

  WorkingMemory memory_;
  std::map<std::string, std::unique_ptr<Rule>> rules_;
  std::uint64_t nextRuleOrder_ = 0;
  std::vector<Rule*> freshRules_;                               // registered since the last Shoot
  std::vector<std::pair<FactRecord*, std::uint64_t>> pending_;  // inserted since the last Shoot
  std::vector<FactRecord*> removedInShoot_;                     // released when the Shoot ends
  Agenda agenda_;                                               // matches built when a Shoot starts
  LazyAgenda lazy_;                                             // seeds whose matches are built when due
  Agenda turn_;                                                 // the matches of one lazy turn
};

class Engine::BusyScope {
 public:
  explicit BusyScope(const Engine& engine) : engine_(engine), was_(engine.busy_) { engine_.busy_ = true; }
  ~BusyScope() { engine_.busy_ = was_; }  // explain may run inside a busy engine

 private:
  const Engine& engine_;
  bool was_;
};

}  // namespace vt
