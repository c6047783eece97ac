// Rule registration, fact insertion, matching and firing, retirement.
#include "Engine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Compiler.h"
#include "Matcher.h"
#include "Parser.h"
#include "SeedRouter.h"

namespace vt {

// Holds rules and facts and runs the ones against the others. registerRule() compiles a rule and
// links it to alpha memories; insert() stores a fact and queues it as pending; shoot() matches
// what is new since the last run and fires the matches in one order. Facts leave through retire(),
// be it by REMOVE, by time or at shutdown. BusyScope covers the stretches where listeners, actions
// and fact destructors run, and calls that would change rules or facts are refused inside them.
Engine::Engine() : clock_(std::make_shared<WallClock>()) {}

Engine::~Engine() {
  // Nothing inserted is ever lost: what is left is retired in expiry order.
  BusyScope busy(*this);
  while (FactRecord* fact = memory_.due(std::numeric_limits<std::int64_t>::max())) {
    retire(fact, RetireReason::Shutdown);
  }
  for (auto& [name, rule] : rules_) unlink(rule.get());
}

// Replaces the whole of error_, so no line or column of an earlier error survives, and hands the
// code back so that callers can return it directly.
int Engine::refuse(int code, const char* tag, std::string message) {
  error_ = Error{};
  error_.code = code;
  error_.tag = tag;
  error_.message = std::move(message);
  return code;
}

bool Engine::refuseIfBusy(const char* operation) {
  if (!busy_) return false;
  refuse(kErrReentrant, "reentrant-call",
         std::string(operation) +
             " was called from a fact method, action or destructor of this engine; refused");
  return true;
}

int Engine::init(const char* root, const char* confFile) {
  if (refuseIfBusy("init")) return kErrReentrant;
  root_ = root ? root : "";
  if (!confFile || !*confFile) return refuse(kErrConfig, "config-missing", "no configuration file given");
  Config config;
  // A failed load leaves config_ as it was. A successful one serves later registrations only;
  // rules already compiled are not touched.
  if (!loadConfig(confFile, config, error_)) return error_.code;
  config_ = std::move(config);
  configured_ = true;
  error_ = Error{};
  return kOk;
}

// Null brings back the wall clock. Facts store their expiry as an absolute time, so those already
// held are judged by the new clock.
void Engine::setClock(std::shared_ptr<const Clock> clock) {
  clock_ = clock ? std::move(clock) : std::make_shared<WallClock>();
}

int Engine::registerRule(const char* text, VTEnumRuleType type) {
  if (refuseIfBusy("RegisterRule")) return kErrReentrant;
  if (!text) return refuse(kErrArgument, "null-argument", "no rule text given");
  if (type != VT_RULE_TYPE_NORMAL) {
    return refuse(kErrArgument, "bad-rule-type", "rule type " + std::to_string(type) + " is not known");
  }
  error_ = Error{};
  ast::Rule tree;
  if (!parseRule(text, tree, error_)) return error_.code;
  // The name is known only after parsing, and a duplicate is turned away before the cost of
  // compiling. The position reported is that of the name in the rule text.
  if (rules_.count(tree.name)) {
    error_.code = kErrDuplicate;
    error_.tag = "duplicate-rule";
    error_.source = tree.name;
    error_.line = tree.namePos.line;
    error_.column = tree.namePos.column;
    error_.message = "a rule named '" + tree.name + "' is registered already";
    return kErrDuplicate;
  }
  std::unique_ptr<Rule> rule = compileRule(tree, config_, ClassRegistry::global(), error_);
  if (!rule) return error_.code;
  rule->order = nextRuleOrder_++;
  rule->fresh = true;
  Rule* raw = rule.get();
  // The rule must be in its final state before link(), which hands its raw pointer to the alpha
  // memories; rules_ owns it from here on.
  rules_.emplace(raw->name, std::move(rule));
  link(raw);
  freshRules_.push_back(raw);
  error_ = Error{};
  return kOk;
}

void Engine::link(Rule* rule) {
  for (std::size_t v = 0; v < rule->vars.size(); ++v) {
    RuleVar& var = rule->vars[v];
    var.memory = memory_.acquireMemory(var.alpha);
  }
  for (SeedPlan& plan : rule->plans) {
    for (JoinStep& step : plan.steps) {
      step.memory = rule->vars[step.var].memory;
      if (!step.indexField) continue;
      step.index = step.memory->indexOn(step.indexField);
      step.member = step.index->memberOf(step.memory);
    }
  }
  // Routed now, with its join steps in place: the routers are ready when facts come.
  for (std::size_t v = 0; v < rule->vars.size(); ++v)
    rule->vars[v].memory->addUser(rule, static_cast<int>(v));
}

void Engine::unlink(Rule* rule) {
  for (RuleVar& var : rule->vars) {
    if (!var.memory) continue;
    auto& users = var.memory->users();
    // Drops all entries of this rule at once. When two variables share a memory, the second pass
    // finds nothing to erase but still gives back its own acquire.
    users.erase(std::remove_if(users.begin(), users.end(), [rule](const auto& u) { return u.first == rule; }),
                users.end());
    var.memory->invalidateRouter();
    memory_.releaseMemory(var.memory);
    var.memory = nullptr;
  }
}

int Engine::deregisterRule(const char* name) {
  if (refuseIfBusy("DeregisterRule")) return kErrReentrant;
  auto it = rules_.find(name ? name : "");
  if (it == rules_.end()) {
    return refuse(kErrNotFound, "unknown-rule", std::string("no rule named '") + (name ? name : "") + "'");
  }
  unlink(it->second.get());
  // freshRules_ holds plain pointers, so the rule must leave it before the erase from rules_
  // destroys the rule.
  freshRules_.erase(std::remove(freshRules_.begin(), freshRules_.end(), it->second.get()), freshRules_.end());
  rules_.erase(it);
  error_ = Error{};
  return kOk;
}

int Engine::deregisterAll() {
  if (refuseIfBusy("DeregisterAllRule")) return kErrReentrant;
  for (auto& [name, rule] : rules_) unlink(rule.get());
  rules_.clear();
  freshRules_.clear();
  error_ = Error{};
  return kOk;
}

int Engine::insert(const char* className, void* fact, unsigned long lifetimeSeconds) {
  if (refuseIfBusy("InsertElement")) return kErrReentrant;
  if (!className || !fact) return refuse(kErrArgument, "null-argument", "no class name or no fact given");
  if (!lastClass_ || std::strcmp(lastClass_->name().c_str(), className) != 0) {  // one class, mostly
    auto cls = ClassRegistry::global().find(className);
    if (!cls) {
      return refuse(kErrArgument, "unknown-class",
                    std::string("no fact class '") + className + "' is registered");
    }
    lastClass_ = std::move(cls);
  }
  const std::int64_t now = clock_->nowMillis();
  const std::int64_t maxLife = (std::numeric_limits<std::int64_t>::max() - now) / 1000;
  const std::int64_t life = lifetimeSeconds > static_cast<unsigned long>(maxLife)
                                ? maxLife
                                : static_cast<std::int64_t>(lifetimeSeconds);
  FactRecord* record = memory_.insert(fact, lastClass_.get(), now + life * 1000);
  pending_.emplace_back(record, record->seq);
  ++stats_.inserted;
  if (listener_) {
    BusyScope busy(*this);  // the listener may explain, not change the engine
    listener_->onInsert(fact, lastClass_->name());
  }
  return kOk;
}

void Engine::shoot() {
  if (refuseIfBusy("Shoot")) return;
  BusyScope busy(*this);
  shooting_ = true;
  if (!freshRules_.empty() && everyHeldFactIsNew()) {
    // The rules registered since the last Shoot see every held fact as a new
    // one: routed like the others, they find the same matches.
    for (Rule* rule : freshRules_) rule->fresh = false;
    freshRules_.clear();
  }
  // Otherwise they look at every held fact in collect: the routers of their
  // memories are rebuilt without them for this Shoot.
  for (Rule* rule : freshRules_) {
    for (RuleVar& var : rule->vars) var.memory->invalidateRouter();
  }
  Matcher eager(agenda_);
  collect(eager);
  pending_.clear();
  for (Rule* rule : freshRules_) rule->fresh = false;
  fireInOrder();
  agenda_.clear();
  lazy_.clear();
  // Routers are rebuilt with the rules no longer fresh, once the lazy agenda is done with them.
  for (Rule* rule : freshRules_) {
    for (RuleVar& var : rule->vars) var.memory->invalidateRouter();
  }
  freshRules_.clear();
  for (FactRecord* fact : removedInShoot_) memory_.release(fact);
  removedInShoot_.clear();
  shooting_ = false;
}

bool Engine::everyHeldFactIsNew() const {
  std::size_t arrived = 0;
  for (const auto& [fact, seq] : pending_) {
    if (fact->alive && fact->seq == seq) ++arrived;
  }
  return arrived == memory_.size();
}

// Builds now the matches of the rules whose tests may change while the Shoot
// runs (matched as the facts are when it starts) and of the rules registered
// since the last Shoot; leaves the other rules' seeds to the lazy agenda.
void Engine::collect(Matcher& eager) {
  // Rules registered since the last Shoot look at every held fact ...
  for (Rule* rule : freshRules_) {
    for (std::size_t v = 0; v < rule->vars.size(); ++v) {
      const std::vector<FactRecord*>& facts = rule->vars[v].memory->facts();
      for (FactRecord* fact : facts) stats_.matched += eager.seed(*rule, static_cast<int>(v), fact);
    }
  }
  // ... the others only at the facts that arrived since.
  for (const auto& arrival : pending_) {
    FactRecord* fact = arrival.first;
    if (!fact->alive || fact->seq != arrival.second) continue;
    lazy_.addFact(fact);
    for (const Membership& m : fact->memberships) {
      const SeedRouter& router = m.memory->router();
      std::uint64_t* seeds = lazy_.addRun(router);
      router.route(fact, seeds);
      const std::uint64_t* now = router.eager();
      if (eagerAgenda_ || now) {
        for (std::size_t w = 0; w < router.words(); ++w) {
          const std::uint64_t built = eagerAgenda_ ? seeds[w] : seeds[w] & now[w];
          seeds[w] &= ~built;
          for (std::uint64_t bits = built; bits != 0; bits &= bits - 1) {
            const SeedRouter::Seed& s = router.seed(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
            stats_.matched += eager.seed(*s.first, s.second, fact);
          }
        }
      }
      lazy_.endRun();
    }
  }
}

// Fires the matches built at the start and those of the lazy turns, merged
// in the one firing order.
void Engine::fireInOrder() {
  auto fireAt = [this](const Agenda& agenda, std::size_t k) {
    fire(*agenda.at(k).rule, agenda.facts(agenda.at(k)));
  };
  agenda_.sort();
  std::size_t built = 0;  // the next match built at the start
  Matcher late(turn_);
  LazyAgenda::Turn turn;
  while (lazy_.next(turn)) {
    const Rule& rule = *turn.rule;
    while (built < agenda_.size() &&
           Agenda::firesBefore(agenda_.at(built), rule.priority, turn.fact->seq, rule.order)) {
      fireAt(agenda_, built++);
    }
    if (!turn.fact->alive) continue;  // removed by what just fired
    for (const LazyAgenda::Seed* s = turn.first; s != turn.last; ++s) {
      stats_.matched += late.seed(*turn.rule, s->second, turn.fact);
      if (late.foundNoPartner()) lazy_.dropSameLookUp(static_cast<std::size_t>(s - turn.first));
    }
    if (turn_.empty()) continue;  // most turns find no match: nothing to sort or clear
    turn_.sort();
    for (std::size_t k = 0; k < turn_.size(); ++k) fireAt(turn_, k);
    turn_.clear();
  }
  while (built < agenda_.size()) fireAt(agenda_, built++);
}

void Engine::fire(Rule& rule, FactRecord* const* bound) {
  const std::size_t n = rule.vars.size();
  void* objects[kMaxVars];
  for (std::size_t v = 0; v < n; ++v) {
    if (!bound[v]->alive) {  // removed by an earlier firing
      ++stats_.stale;
      return;
    }
    objects[v] = bound[v]->object;
  }
  for (int t : rule.recheck) {  // an earlier firing may have changed the facts
    if (!holds(rule.tests[t], objects)) {
      ++stats_.stale;
      return;
    }
  }
  ++stats_.fired;
  if (listener_) listener_->onFire(rule.name, std::vector<void*>(objects, objects + n));
  try {
    for (const Action& a : rule.actions) {
      if (a.type == Action::Assign) {
        a.target.field->set(objects[a.target.var], evaluate(a.value, objects));
      } else {
        evaluate(a.target, objects);
      }
    }
  } catch (const std::exception& e) {
    // A failed action leaves its facts in place: they retire in their time.
    ++stats_.actionErrors;
    refuse(kErrSemantic, "action-failed", "rule '" + rule.name + "': " + e.what());
    return;
  } catch (...) {
    ++stats_.actionErrors;
    refuse(kErrSemantic, "action-failed", "rule '" + rule.name + "': unknown exception");
    return;
  }
  for (int v : rule.removes) {
    FactRecord* fact = bound[v];
    if (fact->alive) retire(fact, RetireReason::Removed);  // a second REMOVE of it does nothing
  }
}

void Engine::retire(FactRecord* fact, RetireReason reason) {
  void* object = fact->object;
  const ClassDesc* cls = fact->cls;
  memory_.unlink(fact);
  ++stats_.retired;
  if (shooting_) {
    removedInShoot_.push_back(fact);  // the agenda may still point at it
  } else {
    memory_.release(fact);
  }
  if (listener_) listener_->onRetire(object, cls->name(), reason);
  try {
    cls->destroyer()(object);
  } catch (...) {
    refuse(kErrSemantic, "destructor-failed",
           "a fact of class '" + cls->name() + "' threw while being destroyed");
  }
}

void Engine::retireDue(std::int64_t limitMillis, RetireReason reason) {
  BusyScope busy(*this);
  while (FactRecord* fact = memory_.due(limitMillis)) retire(fact, reason);
}

void Engine::timeout(int seconds) {
  if (refuseIfBusy("Timeout")) return;
  retireDue(clock_->nowMillis() + static_cast<std::int64_t>(std::max(seconds, 0)) * 1000,
            RetireReason::Timeout);
}

void Engine::nextTime() {
  if (refuseIfBusy("nextTime")) return;
  retireDue(clock_->nowMillis(), RetireReason::Expired);
}

Stats Engine::stats() const {
  // The counters add up over the engine's life, while facts and rules are the numbers held at this
  // moment.
  Stats s = stats_;
  s.facts = memory_.size();
  s.rules = rules_.size();
  return s;
}

std::vector<std::string> Engine::ruleNames() const {
  std::vector<std::string> names;
  for (const auto& [name, rule] : rules_) names.push_back(name);
  return names;
}

}  // namespace vt
