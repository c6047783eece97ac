// The rule compiler.
#include "Compiler.h"

#include <algorithm>
#include <map>

namespace vt {

namespace {

// Turns the syntax tree of one rule into an executable Rule, or stops at the first error and fills
// in the Error. The variables are declared first, because tests, actions and bit masks refer to
// them by index. Tests on one fact that read only stable fields and constants then go into that
// variable's alpha pattern, tests across facts may yield hash look-ups, and plan() orders the
// joins once for each variable as the starting one. The steps build on each other through rule_,
// varIndex_, bindings_ and options_, and run() gives rule_ away, so an object compiles one rule.
class Compiler {
 public:
  Compiler(const ast::Rule& tree, const Config& config, const ClassRegistry& registry, Error& error)
      : tree_(tree), config_(config), registry_(registry), error_(error) {}

  std::unique_ptr<Rule> run() {
    rule_ = std::make_unique<Rule>();
    rule_->name = tree_.name;
    rule_->priority = tree_.priority;
    // Set before the first check, so that whichever error follows names its rule.
    error_.source = tree_.name;
    if (!declare()) return nullptr;
    if (tree_.decls.empty()) {
      fail("no-variables", tree_.namePos, "a rule declares at least one fact variable");
      return nullptr;
    }
    for (const ast::Test& t : tree_.tests) {
      if (!compileTest(t)) return nullptr;
    }
    for (const ast::Statement& s : tree_.actions) {
      if (!compileAction(s)) return nullptr;
    }
    for (const ast::Remove& r : tree_.removes) {
      const int v = lookupVar(r.var, r.pos);
      if (v < 0) return nullptr;
      rule_->removes.push_back(v);
    }
    // buildAlpha marks the tests it takes with inAlpha. collectJoinOptions and plan pass those
    // over, and plan reads the collected options, so the three must run in this order.
    buildAlpha();
    collectJoinOptions();
    // One plan for each variable bound first: three variables give three plans of two steps each.
    for (int v = 0; v < static_cast<int>(rule_->vars.size()); ++v) rule_->plans.push_back(plan(v));
    for (Test& t : rule_->tests) t.fixed = readsFixedState(t.lhs) && readsFixedState(t.rhs);
    rule_->fixedTests = std::all_of(rule_->tests.begin(), rule_->tests.end(), [](const Test& t) {
      // An alpha test is decided by the memory at insertion and re-checked at fire, however matched.
      return t.inAlpha || t.fixed;
    });
    // Only tests whose outcome may change after matching are listed. With test 0 on a field
    // without a setter and test 1 on a field with one, recheck is {1}.
    for (std::size_t t = 0; t < rule_->tests.size(); ++t) {
      if (!rule_->tests[t].fixed) rule_->recheck.push_back(static_cast<int>(t));
    }
    return std::move(rule_);
  }

 private:
  // Returns false so that a caller can report and leave in one statement. Callers give up at once,
  // so the first error is the one that is kept.
  bool fail(const char* tag, ast::Pos pos, const std::string& message) {
    error_.code = kErrSemantic;
    error_.tag = tag;
    error_.line = pos.line;
    error_.column = pos.column;
    error_.message = message;
    return false;
  }

  // Goes from type word to configured class name to registered class. A variable gets the same
  // index in rule_->vars, bindings_ and varIndex_.
  bool declare() {
    for (const ast::Decl& d : tree_.decls) {
      auto binding = config_.types.find(d.typeWord);
      if (binding == config_.types.end()) {
        if (config_.path.empty()) {
          return fail("unknown-type", d.typePos,
                      "type word '" + d.typeWord +
                          "' is unknown: the engine has no configuration (init was not "
                          "called or failed)");
        }
        return fail("unknown-type", d.typePos,
                    "type word '" + d.typeWord + "' is not bound to a fact class in " + config_.path);
      }
      auto cls = registry_.find(binding->second.className);
      if (!cls) {
        return fail("unknown-class", d.typePos,
                    "type word '" + d.typeWord + "' stands for class '" + binding->second.className +
                        "', which no program has registered");
      }
      if (varIndex_.count(d.var))
        return fail("duplicate-variable", d.pos, "variable '" + d.var + "' is declared twice");
      // Variable sets are kept as bits of a 64-bit mask, so kMaxVars must not go above 64.
      if (rule_->vars.size() >= static_cast<std::size_t>(kMaxVars)) {
        return fail("too-many-variables", d.pos,
                    "a rule binds at most " + std::to_string(kMaxVars) + " facts");
      }
      varIndex_[d.var] = static_cast<int>(rule_->vars.size());
      RuleVar var;
      var.name = d.var;
      var.cls = cls;
      rule_->vars.push_back(std::move(var));
      // Points into config_.types, which must stay unchanged while the rule is compiled.
      bindings_.push_back(&binding->second);
    }
    return true;
  }

  // Gives -1 with the error already filled in, so callers only have to leave.
  int lookupVar(const std::string& name, ast::Pos pos) {
    auto it = varIndex_.find(name);
    if (it == varIndex_.end()) {
      fail("undeclared-variable", pos, "variable '" + name + "' is not declared");
      return -1;
    }
    return it->second;
  }

  // Resolves one operand and settles its kind, on which the checks in compileTest, compileCall and
  // compileAction rest. It calls itself through compileCall for nested calls.
  bool compileOperand(const ast::Expr& e, Operand& out) {
    switch (e.type) {
      case ast::Expr::Int:
        out.type = Operand::Const;
        out.kind = Kind::Int;
        out.constant = Value::ofInt(e.number);
        return true;
      case ast::Expr::Str:
        out.type = Operand::Const;
        out.kind = Kind::Str;
        // Held by a shared pointer, so copies of this operand go on referring to the same string.
        out.text = std::make_shared<const std::string>(e.text);
        out.constant = Value::ofStr(*out.text);
        return true;
      case ast::Expr::Var:
        out.var = lookupVar(e.var, e.pos);
        if (out.var < 0) return false;
        out.type = Operand::Var;
        out.kind = Kind::Fact;
        return true;
      case ast::Expr::Field: {
        out.var = lookupVar(e.var, e.pos);
        if (out.var < 0) return false;
        const ClassDesc& cls = *rule_->vars[out.var].cls;
        const FieldDesc* f = cls.field(e.member);
        const TypeBinding& binding = *bindings_[out.var];
        if (!f) {
          return fail("unknown-field", e.memberPos,
                      "class '" + cls.name() + "' has no field '" + e.member + "'");
        }
        // The class may have more fields than the configuration lets rule text use, and the two
        // cases get different messages.
        if (!binding.allFields && !binding.fields.count(e.member)) {
          return fail("unknown-field", e.memberPos,
                      "field '" + e.member + "' is not among the fields " + config_.path +
                          " allows for type '" + binding.typeWord + "'");
        }
        out.type = Operand::Field;
        out.kind = f->kind;
        out.field = f;
        return true;
      }
      case ast::Expr::Call:
        return compileCall(e, out);
    }
    return false;
  }

  // Picks the overload whose parameter kinds equal the argument kinds one for one; nothing is
  // converted. The arguments are compiled first because their kinds make the choice.
  bool compileCall(const ast::Expr& e, Operand& out) {
    out.var = lookupVar(e.var, e.pos);
    if (out.var < 0) return false;
    const ClassDesc& cls = *rule_->vars[out.var].cls;
    const std::vector<MethodDesc>* overloads = cls.methods(e.member);
    if (!overloads) {
      return fail("unknown-method", e.memberPos,
                  "class '" + cls.name() + "' has no method '" + e.member + "'");
    }
    if (e.args.size() > static_cast<std::size_t>(kMaxArgs)) {
      return fail("too-many-arguments", e.pos,
                  "a call takes at most " + std::to_string(kMaxArgs) + " arguments");
    }
    std::vector<Operand> args(e.args.size());
    for (std::size_t k = 0; k < e.args.size(); ++k) {
      if (!compileOperand(e.args[k], args[k])) return false;
      // A call that returns nothing may stand as a statement, but not as an argument.
      if (args[k].kind == Kind::Void) {
        return fail("type-mismatch", e.args[k].pos,
                    "argument " + std::to_string(k + 1) + " of '" + e.member + "' has no value: '" +
                        e.args[k].member + "' returns nothing");
      }
      // Parameter kinds only say "a fact", not of which class, so the class is compared here: it
      // must be that of the object called on.
      if (args[k].kind == Kind::Fact && rule_->vars[args[k].var].cls.get() != &cls) {
        return fail("type-mismatch", e.args[k].pos, "a fact argument must be of class '" + cls.name() + "'");
      }
    }
    for (const MethodDesc& m : *overloads) {
      if (m.params.size() != args.size()) continue;
      bool fits = true;
      for (std::size_t k = 0; k < args.size() && fits; ++k) fits = m.params[k] == args[k].kind;
      if (!fits) continue;
      out.type = Operand::Call;
      out.kind = m.result;
      // Points into the class description, which the variable's cls holds for the rule.
      out.method = &m;
      out.args = std::move(args);
      return true;
    }
    // No overload fits: the message lists the kinds given and those of each known form.
    std::string given;
    for (const Operand& a : args) given += std::string(given.empty() ? "" : ", ") + kindName(a.kind);
    std::string known;
    for (const MethodDesc& m : *overloads) {
      std::string params;
      for (Kind k : m.params) params += std::string(params.empty() ? "" : ", ") + kindName(k);
      known += std::string(known.empty() ? "" : "; ") + "(" + params + ")";
    }
    return fail("no-overload", e.pos,
                "no form of '" + e.member + "' takes (" + given + "); it takes " + known);
  }

  // Checks the kinds on both sides and appends the test. Its position in rule_->tests is the
  // number by which alpha sources, join options and plans refer to it.
  bool compileTest(const ast::Test& t) {
    Test test;
    test.op = t.op;
    test.line = t.pos.line;
    test.text = t.source.empty() ? describe(t) : t.source;
    if (!compileOperand(t.lhs, test.lhs)) return false;
    if (t.op == ast::CmpOp::Truthy) {
      if (test.lhs.kind == Kind::Void) {
        return fail(
            "type-mismatch", t.pos,
            "'" + t.lhs.member + "' returns nothing; a test on its own needs a number or a predicate");
      }
      if (test.lhs.kind != Kind::Int) {
        return fail("type-mismatch", t.pos, "a test on its own must be a number or a predicate call");
      }
    } else {
      if (!compileOperand(t.rhs, test.rhs)) return false;
      if (test.lhs.kind == Kind::Void || test.rhs.kind == Kind::Void) {
        return fail("type-mismatch", t.pos, "a method that returns nothing cannot be compared");
      }
      if (test.lhs.kind != test.rhs.kind) {
        return fail("type-mismatch", t.pos,
                    std::string("cannot compare a ") + kindName(test.lhs.kind) + " with a " +
                        kindName(test.rhs.kind));
      }
      // Facts can be the same or not, but have no order.
      if (test.lhs.kind == Kind::Fact && t.op != ast::CmpOp::Eq && t.op != ast::CmpOp::Ne) {
        return fail("type-mismatch", t.pos, "facts compare only with == and !=");
      }
    }
    // One bit for each variable the test reads: a test on variables 0 and 2 gets binary 101. This
    // mask decides where the test can run.
    test.vars = test.lhs.vars() | test.rhs.vars();
    rule_->tests.push_back(std::move(test));
    return true;
  }

  bool compileAction(const ast::Statement& s) {
    Action a;
    if (s.type == ast::Statement::Assign) {
      a.type = Action::Assign;
      if (!compileOperand(s.target, a.target)) return false;
      // Relies on the parser giving an assignment a Field target, so that `field` is set. A field
      // without a setter is read-only to rule text.
      if (!a.target.field->set) {
        return fail("read-only-field", s.target.pos,
                    "field '" + s.target.member + "' cannot be assigned by rule text");
      }
      if (!compileOperand(s.value, a.value)) return false;
      if (a.value.kind != a.target.kind) {
        return fail("type-mismatch", s.value.pos,
                    std::string("cannot assign a ") + kindName(a.value.kind) + " to the " +
                        kindName(a.target.kind) + " field '" + s.target.member + "'");
      }
    } else {
      a.type = Action::Call;
      // The result kind is not checked, since a call made as a statement has its result ignored.
      if (!compileOperand(s.target, a.target)) return false;
    }
    rule_->actions.push_back(std::move(a));
    return true;
  }

  static std::string describe(const ast::Expr& e) {
    switch (e.type) {
      case ast::Expr::Int:
        return std::to_string(e.number);
      case ast::Expr::Str:
        return '"' + e.text + '"';
      case ast::Expr::Var:
        return e.var;
      case ast::Expr::Field:
        return e.var + '.' + e.member;
      case ast::Expr::Call: {
        std::string out = e.var + '.' + e.member + '(';
        for (std::size_t k = 0; k < e.args.size(); ++k) out += (k ? "," : "") + describe(e.args[k]);
        return out + ')';
      }
    }
    return "";
  }

  static std::string describe(const ast::Test& t) {
    std::string s = describe(t.lhs);
    // A truthy test has no right side to print.
    if (t.op != ast::CmpOp::Truthy) s += std::string(" ") + ast::cmpOpText(t.op) + " " + describe(t.rhs);
    return s;
  }

  // Canonical text of an operand of a single-variable test, for sharing alpha memories.
  static std::string canon(const Operand& o) {
    switch (o.type) {
      case Operand::Const:
        if (o.kind == Kind::Int) return "#" + std::to_string(o.constant.i);
        // The length before the text marks where the string ends, so a literal that contains '|'
        // or "==" cannot make two different patterns look alike: ab becomes "2:ab after the
        // opening quote.
        return "\"" + std::to_string(o.text->size()) + ":" + *o.text;
      case Operand::Var:
        return "$";
      case Operand::Field:
        return "$." + o.field->name;
      case Operand::Call:
        break;
    }
    return "?";
  }

  // A predicate call that a class declares to be an equality on a field the
  // rule cannot change: `x.P(arg) != 0` or `x.P(arg)`. Gives the field and arg.
  static bool equalityCall(const Test& t, const FieldDesc*& field, const Operand*& arg,
                           const ClassDesc& cls) {
    const bool truthy = t.op == ast::CmpOp::Truthy ||
                        (t.op == ast::CmpOp::Ne && t.rhs.type == Operand::Const && t.rhs.constant.i == 0);
    if (!truthy || t.lhs.type != Operand::Call || t.lhs.args.size() != 1) return false;
    const FieldDesc* f = cls.equalityField(t.lhs.method->name);
    // A field that rule text can set is refused, because the fact would have to move in the index
    // when it changes. Unequal kinds are refused because the argument is used as the look-up
    // value.
    if (!f || f->set || f->kind != t.lhs.args[0].kind) return false;
    field = f;
    arg = &t.lhs.args[0];
    return true;
  }

  // For each variable, gathers the tests that one fact alone can decide: equalities with a
  // constant, and other comparisons between stable fields and constants. The key names the
  // pattern, so that equal patterns can share one memory.
  void buildAlpha() {
    for (std::size_t v = 0; v < rule_->vars.size(); ++v) {
      RuleVar& var = rule_->vars[v];
      AlphaPattern& alphaPattern = var.alpha;
      alphaPattern.cls = var.cls.get();
      const std::uint64_t only = std::uint64_t{1} << v;
      std::vector<std::string> eqKeys, testKeys;
      std::vector<int> eqSources;
      for (std::size_t ti = 0; ti < rule_->tests.size(); ++ti) {
        Test& t = rule_->tests[ti];
        // Leaves out tests across several variables and those without any, such as 1 == 2; plan()
        // places both.
        if (t.vars != only) continue;
        const FieldDesc* field = nullptr;
        const Operand* arg = nullptr;
        if (t.op == ast::CmpOp::Eq && t.lhs.isStableField() && t.rhs.type == Operand::Const) {
          field = t.lhs.field;
          arg = &t.rhs;
        } else if (t.op == ast::CmpOp::Eq && t.rhs.isStableField() && t.lhs.type == Operand::Const) {
          field = t.rhs.field;
          arg = &t.lhs;
        } else if (!equalityCall(t, field, arg, *alphaPattern.cls) || arg->type != Operand::Const) {
          // An equality predicate whose argument is no constant cannot be an equality of the
          // pattern.
          field = nullptr;
        }
        if (field) {
          alphaPattern.equalities.emplace_back(field, *arg);
          eqSources.push_back(static_cast<int>(ti));
          t.inAlpha = true;
          continue;
        }
        // A bare number or predicate test that was not taken as an equality stays out, as does a
        // comparison that involves a call; plan() makes it a seed or step test.
        const bool stable = t.op != ast::CmpOp::Truthy &&
                            (t.lhs.isStableField() || t.lhs.type == Operand::Const) &&
                            (t.rhs.isStableField() || t.rhs.type == Operand::Const);
        if (stable) {
          Test copy = t;
          // The pattern sees a single fact, so its variable becomes number 0 whatever its place in
          // the rule, and the mask becomes 1. Without this the same test on variable 2 and on
          // variable 0 would differ.
          copy.lhs = t.lhs.renamed(static_cast<int>(v), 0);
          copy.rhs = t.rhs.renamed(static_cast<int>(v), 0);
          copy.vars = 1;
          testKeys.push_back(canon(copy.lhs) + ast::cmpOpText(copy.op) + canon(copy.rhs));
          // An alpha source names the rule's test, then its place among the equalities or among
          // the pattern's tests; -1 stands for the list it is not in.
          var.alphaSources.push_back({static_cast<int>(ti), -1, static_cast<int>(alphaPattern.tests.size())});
          alphaPattern.tests.push_back(std::move(copy));
          t.inAlpha = true;
        }
      }
      // Equalities in a canonical order, so that equal patterns share a key; each
      // keeps the test it came from.
      std::vector<std::size_t> order(alphaPattern.equalities.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      const auto& eqs = alphaPattern.equalities;
      std::sort(order.begin(), order.end(), [&eqs](std::size_t a, std::size_t b) {
        if (eqs[a].first->name != eqs[b].first->name) return eqs[a].first->name < eqs[b].first->name;
        return canon(eqs[a].second) < canon(eqs[b].second);
      });
      std::vector<std::pair<const FieldDesc*, Operand>> sorted;
      for (std::size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(eqs[order[k]]);
        var.alphaSources.push_back({eqSources[order[k]], static_cast<int>(k), -1});
      }
      alphaPattern.equalities = std::move(sorted);
      // Back to the order in which the rule states its tests.
      std::sort(var.alphaSources.begin(), var.alphaSources.end(),
                [](const AlphaSource& a, const AlphaSource& b) { return a.test < b.test; });
      // Sorted so that the order in which a rule states its tests does not change the key.
      std::sort(testKeys.begin(), testKeys.end());
      // The class name comes first, then the equalities, then the other tests: class A with F == 5
      // alone gives "A|F==#5||".
      std::string key = alphaPattern.cls->name();
      for (const auto& [field, value] : alphaPattern.equalities)
        key += "|" + field->name + "==" + canon(value);
      key += "||";
      for (const std::string& k : testKeys) key += k + "|";
      alphaPattern.key = std::move(key);
    }
  }

  // Every way a join test can be answered by a hash look-up.
  void collectJoinOptions() {
    for (int ti = 0; ti < static_cast<int>(rule_->tests.size()); ++ti) {
      const Test& t = rule_->tests[ti];
      // Alpha tests are settled already, and a test on fewer than two variables joins nothing.
      if (t.inAlpha || __builtin_popcountll(t.vars) < 2) continue;
      auto addFieldSide = [&](const Operand& side, const Operand& other) {
        // The other side must be computable before this variable is bound, so it may not mention
        // it; a field that can change cannot be indexed.
        if (side.isStableField() && !(other.vars() & (std::uint64_t{1} << side.var))) {
          options_.push_back({ti, side.var, side.field, other});
        }
      };
      if (t.op == ast::CmpOp::Eq) {
        // `a.F == b.G` gives two options: find a by F from b.G, or find b by G from a.F. Which one
        // is usable depends on what a plan has bound by then.
        addFieldSide(t.lhs, t.rhs);
        addFieldSide(t.rhs, t.lhs);
        continue;
      }
      const FieldDesc* field = nullptr;
      const Operand* arg = nullptr;
      if (t.lhs.type == Operand::Call && equalityCall(t, field, arg, *rule_->vars[t.lhs.var].cls)) {
        // Puts the predicate in the form of a plain field equality, so that it is handled like
        // `==`.
        const Operand self = fieldOperand(t.lhs.var, field);
        addFieldSide(self, *arg);
        addFieldSide(*arg, self);
        continue;
      }
      // `a.P(b.F)` where the class says P implies equal keys: a look-up on the key narrows.
      const FieldDesc* argField = nullptr;
      const FieldDesc* key = impliedKeyCall(t, argField);
      if (!key) continue;
      const Operand& other = t.lhs.args[0];
      // The implied key holds only for the declared argument field of another fact of the same
      // class; for anything else the look-up could miss matches.
      if (other.type != Operand::Field || other.field != argField || other.var == t.lhs.var ||
          rule_->vars[other.var].cls.get() != rule_->vars[t.lhs.var].cls.get()) {
        continue;
      }
      const std::size_t before = options_.size();
      addFieldSide(fieldOperand(t.lhs.var, key), fieldOperand(other.var, key));
      addFieldSide(fieldOperand(other.var, key), fieldOperand(t.lhs.var, key));
      // Equal keys are necessary but not enough, so the look-up only narrows the candidates and
      // the test itself still has to run.
      for (std::size_t o = before; o < options_.size(); ++o) options_[o].answers = false;
    }
  }

  // Tells whether an operand gives the same value for as long as the facts are held. A fact
  // variable counts as fixed because it stands for the fact itself, whatever its fields do.
  bool readsFixedState(const Operand& o) const {
    switch (o.type) {
      case Operand::Const:
      case Operand::Var:
        return true;
      case Operand::Field:
        return o.field->set == nullptr;
      case Operand::Call:
        // A call is fixed only if the class declares the method so and each argument is fixed too,
        // down through nested calls.
        return rule_->vars[o.var].cls->fixedWhileHeld(o.method->name) &&
               std::all_of(o.args.begin(), o.args.end(),
                           [this](const Operand& a) { return readsFixedState(a); });
    }
    return false;
  }

  static Operand fieldOperand(int var, const FieldDesc* field) {
    Operand operand;
    operand.type = Operand::Field;
    operand.kind = field->kind;
    operand.var = var;
    operand.field = field;
    return operand;
  }

  // The key field of a truthy one-argument predicate call declared with sameKeyWhen.
  const FieldDesc* impliedKeyCall(const Test& t, const FieldDesc*& argField) const {
    const bool truthy = t.op == ast::CmpOp::Truthy ||
                        (t.op == ast::CmpOp::Ne && t.rhs.type == Operand::Const && t.rhs.constant.i == 0);
    if (!truthy || t.lhs.type != Operand::Call || t.lhs.args.size() != 1) return nullptr;
    const FieldDesc* key = rule_->vars[t.lhs.var].cls->impliedKey(t.lhs.method->name, argField);
    // A settable argument field is refused, because its value could change after the look-up
    // relied on it.
    return key && argField && !argField->set ? key : nullptr;
  }

  // The tests not yet placed that binding `var` after `bound` completes.
  int testsCompleted(const std::vector<bool>& used, std::uint64_t bound, int var) const {
    // A test counts once it reads nothing outside this set. With variable 0 bound and variable 2
    // tried, the set is binary 101: a test on 101 counts, one on 110 still waits for variable 1.
    const std::uint64_t with = bound | (std::uint64_t{1} << var);
    int count = 0;
    for (std::size_t ti = 0; ti < rule_->tests.size(); ++ti) {
      if (!used[ti] && (rule_->tests[ti].vars & ~with) == 0) ++count;
    }
    return count;
  }

  // Orders the binding of the other variables once `seed` is bound. Each test ends up in one place
  // only: the alpha pattern, the seed tests, a look-up that answers it, or the first step at which
  // all its variables are bound.
  SeedPlan plan(int seed) {
    SeedPlan p;
    const int n = static_cast<int>(rule_->vars.size());
    std::uint64_t bound = std::uint64_t{1} << seed;
    std::vector<bool> used(rule_->tests.size(), false);
    for (std::size_t ti = 0; ti < rule_->tests.size(); ++ti) {
      const Test& t = rule_->tests[ti];
      if (t.inAlpha) {
        used[ti] = true;
      } else if ((t.vars & ~bound) == 0) {
        // Tests that need only the seed, or no variable at all, run before any join.
        p.seedTests.push_back(static_cast<int>(ti));
        used[ti] = true;
      }
    }
    for (int stepNo = 1; stepNo < n; ++stepNo) {
      int chosen = -1;
      const JoinOption* join = nullptr;
      // Of the variables reachable by a look-up, the one that completes the
      // most tests, so that fewer partial matches go on to the next step;
      // then the lowest; for it, a look-up that answers its test first.
      int chosenTests = -1;
      for (const JoinOption& o : options_) {
        // Usable only if the variable is still free and all that the probe reads is bound.
        if ((bound & (std::uint64_t{1} << o.var)) || (o.probe.vars() & ~bound) != 0) continue;
        const int tests = o.var == chosen ? chosenTests : testsCompleted(used, bound, o.var);
        if (chosen < 0 || tests > chosenTests || (tests == chosenTests && o.var < chosen) ||
            (o.var == chosen && o.answers && !join->answers)) {
          chosen = o.var;
          chosenTests = tests;
          join = &o;
        }
      }
      if (chosen < 0) {  // no hash join: the variable with the most tests against what is bound
        int best = -1;
        for (int v = 0; v < n; ++v) {
          if (bound & (std::uint64_t{1} << v)) continue;
          const int count = testsCompleted(used, bound, v);
          // Starting from -1 makes sure that a variable is chosen even when it completes no test;
          // the step then tries each candidate. Ties go to the lowest index.
          if (count > best) {
            best = count;
            chosen = v;
          }
        }
      }
      JoinStep step;
      step.var = chosen;
      if (join) {
        step.indexField = join->field;
        step.probe = join->probe;
        step.lookUpTest = join->test;
        step.lookUpAnswers = join->answers;
        // A look-up that only narrows leaves its test unused, so the loop below puts it among the
        // step's tests.
        if (join->answers) used[join->test] = true;  // the look-up answers it
      }
      bound |= std::uint64_t{1} << chosen;
      // Tests are placed as soon as their last variable is bound, so that failing combinations are
      // dropped before the next step multiplies them.
      for (std::size_t ti = 0; ti < rule_->tests.size(); ++ti) {
        if (!used[ti] && (rule_->tests[ti].vars & ~bound) == 0) {
          step.tests.push_back(static_cast<int>(ti));
          used[ti] = true;
        }
      }
      p.steps.push_back(std::move(step));
    }
    return p;
  }

  const ast::Rule& tree_;
  const Config& config_;
  const ClassRegistry& registry_;
  Error& error_;
  std::unique_ptr<Rule> rule_;
  std::map<std::string, int> varIndex_;
  std::vector<const TypeBinding*> bindings_;
  std::vector<JoinOption> options_;
};

}  // namespace

// Gives null on failure, with `error` filled in. The compiler is a temporary, so the references it
// holds to the tree and the configuration end with this call.
std::unique_ptr<Rule> compileRule(const ast::Rule& tree, const Config& config, const ClassRegistry& registry,
                                  Error& error) {
  return Compiler(tree, config, registry, error).run();
}

}  // namespace vt
