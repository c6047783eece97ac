// Explain: the engine's tests on facts the caller names.
#include "Explain.h"

#include <exception>

#include "Engine.h"
#include "WorkingMemory.h"
#include "vtengine/VtText.h"

namespace vt {

// Answers why a rule does or does not hold for facts the caller names, by running the rule's
// compiled tests on them and recording each reported verdict with its operands.
// Engine::explainBind and Engine::explainMatch find the rule, resolve the facts, then put them in
// an array indexed by variable. An Explainer reads that array: alpha covers the tests of one
// variable, and join, which needs every fact, follows only once alpha has passed for all of them.
// Refusals, exceptions and verdicts come back in the same ExplainResult, and the run stops at the
// first failing test.
const char* explainStageName(ExplainStage stage) {
  switch (stage) {
    case ExplainStage::Alpha:
      return "alpha";
    case ExplainStage::LookUp:
      return "look-up";
    case ExplainStage::Join:
      return "join";
    case ExplainStage::Recheck:
      return "re-check";
  }
  return "";
}

namespace {

// A string as rule text writes it, in quotes; what a terminal would act on
// written as printableText writes it.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : printableText(s)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// Returns false in every case, so that a bool caller can refuse in one statement. It leaves
// error.source alone: explainedRule has already put the rule's name there.
bool fail(ExplainResult& out, int code, const char* tag, std::string message) {
  out.error.code = code;
  out.error.tag = tag;
  out.error.message = std::move(message);
  out.holds = false;
  return false;
}

// Runs `body`, turning a fact method's exception into an error naming the test.
template <class Body>
void guarded(const Rule& rule, const Explainer& explainer, ExplainResult& out, Body&& body) {
  // current() is read when the exception arrives, so the message names the right test only because
  // alpha and join set current_ before they evaluate anything. Tests reported before the throw
  // stay in the result.
  auto threw = [&](const std::string& what) {
    const int t = explainer.current();
    std::string where =
        t < 0 ? "a test"
              : "test '" + rule.tests[t].text + "' (line " + std::to_string(rule.tests[t].line) + ")";
    fail(out, kErrSemantic, "test-threw", where + " threw: " + what);
  };
  try {
    body();
  } catch (const std::exception& e) {
    threw(e.what());
  } catch (...) {
    // Fact methods may throw types not derived from std::exception; these too must end as an error
    // in the result.
    threw("unknown exception");
  }
}

}  // namespace

// Keeps references and the bare array pointer, so rule, objects and result must outlive the
// explainer. No test counts as run at the start.
Explainer::Explainer(const Rule& rule, void* const* objects, ExplainResult& out)
    : rule_(rule), objects_(objects), out_(out), ran_(rule.tests.size(), false) {}

// Stops at the first failing test, leaving current_ on it; only a full pass resets it to -1.
bool Explainer::alpha(int var) {
  const RuleVar& v = rule_.vars[var];
  void* const one[1] = {objects_[var]};  // alpha tests read their variable as variable 0
  for (const AlphaSource& source : v.alphaSources) {
    current_ = source.test;
    bool holding;
    // An equality is judged by the memories' own check, not by holds(), so it is not marked in
    // ran_ and join evaluates it once more in the re-check.
    if (source.equality >= 0) {
      holding = passesEquality(v.alpha.equalities[source.equality], objects_[var]);
    } else {
      holding = holds(v.alpha.tests[source.alphaTest], one);
      ran_[source.test] = true;
    }
    if (!report(source.test, ExplainStage::Alpha, holding)) return false;
  }
  current_ = -1;
  return true;
}

// Must follow alpha for every variable on the same explainer: the re-check at the end skips what
// ran_ already marks, including the alpha tests.
bool Explainer::join(int seed) {
  const SeedPlan& plan = rule_.plans[seed];
  // Sets current_ before the evaluation, so that a throw is blamed on this test, and marks it as
  // run so that the re-check passes over it.
  auto run = [&](int t) {
    current_ = t;
    ran_[t] = true;
    return report(t, ExplainStage::Join, holds(rule_.tests[t], objects_));
  };
  for (int t : plan.seedTests) {
    if (!run(t)) return false;
  }
  for (const JoinStep& step : plan.steps) {
    // A step without an index field has only join tests. A look-up that answers its test is
    // reported here but not marked in ran_, since comparing keys is not the same as running
    // holds(); the re-check still evaluates that test.
    if (step.indexField) {
      // The matcher's look-up: the probe's key against the key of the fact's field.
      current_ = step.lookUpTest;
      const bool found =
          indexKeyOf(evaluate(step.probe, objects_)) == indexKeyOf(step.indexField->get(objects_[step.var]));
      // A narrowing look-up that finds the fact leaves its test to the join.
      if ((step.lookUpAnswers || !found) && !report(step.lookUpTest, ExplainStage::LookUp, found))
        return false;
    }
    for (int t : step.tests) {
      if (!run(t)) return false;
    }
  }
  // Firing re-checks every test; those run above hold again.
  for (std::size_t t = 0; t < rule_.tests.size(); ++t) {
    if (ran_[t]) continue;
    current_ = static_cast<int>(t);
    // Only a failure is reported at this stage; a pass adds no entry. A test that passed as an
    // equality or a look-up and fails here therefore appears twice, with both stages.
    if (!holds(rule_.tests[t], objects_)) return report(static_cast<int>(t), ExplainStage::Recheck, false);
  }
  current_ = -1;
  return true;
}

// The operands are evaluated again for display, so facts' methods run a second time. The entry is
// added only after that: if a method throws while being described, the test has no entry. The
// verdict is handed back so that callers can stop on it.
bool Explainer::report(int test, ExplainStage stage, bool holding) {
  const Test& t = rule_.tests[test];
  TestOutcome o;
  o.text = t.text;
  o.line = t.line;
  o.op = ast::cmpOpText(t.op);
  o.lhs = describe(t.lhs);
  // A truthy test has no right side, so rhs stays empty.
  if (t.op != ast::CmpOp::Truthy) o.rhs = describe(t.rhs);
  for (std::size_t v = 0; v < rule_.vars.size(); ++v) {
    // Bit v stands for variable v: with variables a, b and c, a mask of 5 (bits 0 and 2) lists a
    // and c.
    if (t.vars & (std::uint64_t{1} << v)) o.vars.push_back(rule_.vars[v].name);
  }
  o.stage = stage;
  o.holds = holding;
  out_.tests.push_back(std::move(o));
  return holding;
}

// Beyond text and value, a call also gets its arguments, described recursively, and the receiver's
// field that the class ties to the method, if there is one.
ExplainOperand Explainer::describe(const Operand& operand) const {
  ExplainOperand e;
  e.text = textOf(operand);
  e.value = render(evaluate(operand, objects_));
  if (operand.type == Operand::Field) e.member = operand.field->name;
  if (operand.type != Operand::Call) return e;
  e.member = operand.method->name;
  for (const Operand& arg : operand.args) e.args.push_back(describe(arg));
  const ClassDesc& cls = *rule_.vars[operand.var].cls;
  const FieldDesc* field = cls.equalityField(operand.method->name);
  const FieldDesc* argField = nullptr;
  // impliedKey is tried only when the method has no equality field. If neither names a field, the
  // receiver entries stay empty.
  if (!field && cls.impliedKey(operand.method->name, argField)) field = argField;
  if (field) {
    e.receiverField = rule_.vars[operand.var].name + "." + field->name;
    e.receiverValue = render(field->get(objects_[operand.var]));
  }
  return e;
}

// Rebuilt from the compiled operand, so spacing may differ from the rule as written: a call with
// arguments 1 and 2 reads x.m(1,2).
std::string Explainer::textOf(const Operand& operand) const {
  switch (operand.type) {
    case Operand::Const:
      return operand.kind == Kind::Str ? quoted(*operand.text) : std::to_string(operand.constant.i);
    case Operand::Var:
      return rule_.vars[operand.var].name;
    case Operand::Field:
      return rule_.vars[operand.var].name + "." + operand.field->name;
    case Operand::Call: {
      std::string out = rule_.vars[operand.var].name + "." + operand.method->name + "(";
      for (std::size_t k = 0; k < operand.args.size(); ++k) out += (k ? "," : "") + textOf(operand.args[k]);
      return out + ")";
    }
  }
  return "";
}

std::string Explainer::render(const Value& value) const {
  switch (value.kind) {
    case Kind::Int:
      return std::to_string(value.i);
    case Kind::Str:
      return quoted(*value.s);
    case Kind::Fact:
      for (std::size_t v = 0; v < rule_.vars.size(); ++v) {
        // A fact is recognised by its address and shown as the variable bound to it; one that no
        // variable holds is only "a fact".
        if (objects_[v] == value.f) return rule_.vars[v].name;
      }
      return "a fact";
    case Kind::Void:
      break;
  }
  return "";
}

// Rules come in name order, the order of the map. The variables keep their declared order, which
// is the order explainMatch expects its facts in.
std::vector<RuleInfo> Engine::ruleInfos() const {
  std::vector<RuleInfo> infos;
  for (const auto& [name, rule] : rules_) {
    RuleInfo info;
    info.name = name;
    info.priority = rule->priority;
    for (const RuleVar& v : rule->vars) info.vars.push_back({v.name, v.cls->name()});
    infos.push_back(std::move(info));
  }
  return infos;
}

const Rule* Engine::explainedRule(const std::string& name, ExplainResult& out) const {
  // Set before the look-up, so that this error and any later one carries the rule's name.
  out.error.source = name;
  auto it = rules_.find(name);
  if (it == rules_.end()) {
    fail(out, kErrNotFound, "unknown-rule", "no rule named '" + name + "'");
    return nullptr;
  }
  return it->second.get();
}

// Checks that the fact may stand for the variable and sets `held` to its record, or to null when
// the engine does not hold it. No method of the fact is run here.
bool Engine::resolve(const Rule& rule, int var, const FactRef& fact, const FactRecord*& held,
                     ExplainResult& out) const {
  const RuleVar& v = rule.vars[var];
  const std::string given = "the fact given for '" + v.name + "'";
  if (!fact.object) return fail(out, kErrArgument, "null-argument", "no fact given for '" + v.name + "'");
  held = memory_.find(fact.object);
  const ClassDesc* cls = held ? held->cls : nullptr;
  if (!fact.className.empty()) {
    auto named = ClassRegistry::global().find(fact.className);
    if (!named) {
      return fail(out, kErrArgument, "unknown-class", "no fact class '" + fact.className + "' is registered");
    }
    // For a held fact the record decides: a class name given along with it must agree.
    if (held && held->cls != named.get()) {
      return fail(out, kErrArgument, "wrong-class",
                  given + " is held as class '" + held->cls->name() + "', not '" + fact.className + "'");
    }
    cls = named.get();
  } else if (!held) {
    return fail(out, kErrArgument, "not-held",
                given + " is not held by the engine; a fact not held is given with its class name");
  }
  // Descriptors are compared by address, so the class must be the very one the variable binds.
  if (cls != v.cls.get()) {
    return fail(
        out, kErrArgument, "wrong-class",
        given + " is of class '" + cls->name() + "'; '" + v.name + "' binds class '" + v.cls->name() + "'");
  }
  return true;
}

ExplainResult Engine::explainBind(const std::string& name, const std::string& variable,
                                  const FactRef& fact) const {
  ExplainResult out;
  const Rule* rule = explainedRule(name, out);
  if (!rule) return out;
  int var = -1;
  std::string declared;
  for (std::size_t v = 0; v < rule->vars.size(); ++v) {
    if (rule->vars[v].name == variable) var = static_cast<int>(v);
    declared += (v ? ", " : "") + rule->vars[v].name;
  }
  if (var < 0) {
    fail(out, kErrNotFound, "unknown-variable",
         "rule '" + name + "' has no variable '" + variable + "' (it declares " + declared + ")");
    return out;
  }
  const FactRecord* held = nullptr;
  if (!resolve(*rule, var, fact, held, out)) return out;
  // The other slots stay null, which is enough because alpha reads only the slot of `var`.
  void* objects[kMaxVars] = {};
  objects[var] = fact.object;
  BusyScope busy(*this);  // a fact's method must not change the engine under explain
  Explainer explainer(*rule, objects, out);
  guarded(*rule, explainer, out, [&] { out.holds = explainer.alpha(var); });
  return out;
}

ExplainResult Engine::explainMatch(const std::string& name, const std::vector<FactRef>& facts) const {
  ExplainResult out;
  const Rule* rule = explainedRule(name, out);
  if (!rule) return out;
  const std::size_t n = rule->vars.size();
  if (facts.size() != n) {
    std::string declared;
    for (std::size_t v = 0; v < n; ++v) declared += (v ? ", " : "") + rule->vars[v].name;
    fail(out, kErrArgument, "fact-count",
         "rule '" + name + "' binds " + std::to_string(n) + " facts (" + declared + "); " +
             std::to_string(facts.size()) + " given");
    return out;
  }
  // The newest fact seeds the match: a fact not held counts as inserted now.
  void* objects[kMaxVars] = {};
  int seed = 0;
  std::uint64_t newest = 0;
  for (std::size_t v = 0; v < n; ++v) {
    const FactRecord* held = nullptr;
    if (!resolve(*rule, static_cast<int>(v), facts[v], held, out)) return out;
    // Compared by address with each earlier variable's fact.
    for (std::size_t w = 0; w < v; ++w) {
      if (objects[w] == facts[v].object) {
        fail(out, kErrArgument, "same-fact",
             "'" + rule->vars[w].name + "' and '" + rule->vars[v].name +
                 "' are given the same fact; a rule binds distinct facts");
        return out;
      }
    }
    objects[v] = facts[v].object;
    // Facts not held rank after all held ones, and among themselves by position. With lastSeq 10,
    // a held fact of seq 4 and two facts not held at positions 1 and 2 get 4, 12 and 13, so
    // variable 2 is the seed.
    const std::uint64_t arrival = held ? held->seq : memory_.lastSeq() + 1 + v;
    if (arrival > newest) {
      newest = arrival;
      seed = static_cast<int>(v);
    }
  }
  BusyScope busy(*this);  // a fact's method must not change the engine under explain
  Explainer explainer(*rule, objects, out);
  guarded(*rule, explainer, out, [&] {
    bool holding = true;
    // Every variable must pass its own tests before join runs; the first failure ends the loop and
    // skips join.
    for (std::size_t v = 0; v < n && holding; ++v) holding = explainer.alpha(static_cast<int>(v));
    out.holds = holding && explainer.join(seed);
  });
  return out;
}

}  // namespace vt
