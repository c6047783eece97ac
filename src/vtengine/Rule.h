// A compiled rule: its variables, its tests as evaluable operands, and for
// each variable a plan for finding the matches in which that variable's fact
// is the newest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ast.h"
#include "vtengine/VtClass.h"
#include "vtengine/VtValue.h"

namespace vt {

class AlphaMemory;
class FieldIndex;

constexpr int kMaxVars = 64;
constexpr int kMaxArgs = 16;

struct Operand {
  enum Type : std::uint8_t { Const, Var, Field, Call } type = Const;
  Kind kind = Kind::Void;
  Value constant;  // Const; a string points into `text`
  std::shared_ptr<const std::string> text;
  int var = -1;                        // Var, Field, Call
  const FieldDesc* field = nullptr;    // Field
  const MethodDesc* method = nullptr;  // Call
  std::vector<Operand> args;           // Call

  std::uint64_t vars() const;
  bool isStableField() const { return type == Field && field->set == nullptr; }
  // The same operand with variable `from` renamed `to`.
  Operand renamed(int from, int to) const;
};

struct Test {
  Operand lhs;
  ast::CmpOp op = ast::CmpOp::Truthy;
  Operand rhs;
  std::uint64_t vars = 0;
  bool inAlpha = false;  // guaranteed by the variable's alpha memory
  bool fixed = false;    // reads only state that stays the same while its facts are held
  int line = 0;          // in the rule text
  std::string text;      // as written, for messages
};

struct Action {
  enum Type : std::uint8_t { Assign, Call } type = Call;
  Operand target;  // Field for Assign, Call for Call
  Operand value;   // Assign
};

// A test that a hash look-up `var.field == probe` answers (or, when
// `answers` is false, narrows: the test still runs on what it finds), the
// probe reading only other variables.
struct JoinOption {
  int test = -1;
  int var = -1;
  const FieldDesc* field = nullptr;
  Operand probe;
  bool answers = true;
};

struct JoinStep {
  int var = -1;
  const FieldDesc* indexField = nullptr;  // null: scan the alpha memory
  FieldIndex* index = nullptr;            // set when the rule is linked
  int member = -1;                        // the number of `memory` in `index`, set with it
  AlphaMemory* memory = nullptr;          // of `var`, set when the rule is linked
  Operand probe;
  std::vector<int> tests;  // checked once `var` is bound
  int lookUpTest = -1;     // the test the look-up answers or narrows, for explain
  bool lookUpAnswers = false;
};

struct SeedPlan {
  std::vector<int> seedTests;
  std::vector<JoinStep> steps;
};

// The alpha part of one variable: its class and the tests that only read
// fields rule text cannot write, compared with constants.
struct AlphaPattern {
  const ClassDesc* cls = nullptr;
  std::vector<std::pair<const FieldDesc*, Operand>> equalities;  // field == constant
  std::vector<Test> tests;                                       // others, on variable 0
  std::string key;                                               // shared by equal patterns
};

// Where the alpha memory checks one of the rule's tests, for explain: as
// alpha.equalities[equality] or as alpha.tests[alphaTest] (the other is -1).
struct AlphaSource {
  int test = -1;
  int equality = -1;
  int alphaTest = -1;
};

struct RuleVar {
  std::string name;
  std::shared_ptr<const ClassDesc> cls;
  AlphaPattern alpha;
  std::vector<AlphaSource> alphaSources;  // in rule-text order
  AlphaMemory* memory = nullptr;          // set when the rule is linked
};

struct Rule {
  std::string name;
  std::int64_t priority = 0;
  std::uint64_t order = 0;  // registration number, for the firing order
  bool fresh = true;        // not yet shot: considers every held fact
  // Every test its matches are built with reads only state that stays fixed
  // while the facts are held, so building them late finds the same matches.
  bool fixedTests = false;
  std::vector<RuleVar> vars;
  std::vector<Test> tests;
  // The tests a firing runs again, as an earlier firing may have made them
  // false: those that read state that can change while the facts are held.
  std::vector<int> recheck;
  std::vector<Action> actions;
  std::vector<int> removes;
  std::vector<SeedPlan> plans;  // one per variable
};

Value evaluate(const Operand& operand, void* const* objects);
bool holds(const Test& test, void* const* objects);

}  // namespace vt
