// Explain: a rule's compiled tests run on given facts the way the alpha
// memories, the matcher and the firing run them, each test reported with the
// values it saw. The verdicts come from the engine's own code (holds, the
// memories' equality check, the index key); only the reporting is added.
#pragma once

#include <vector>

#include "Rule.h"
#include "vtengine/VtRuleEngine.h"

namespace vt {

class Explainer {
 public:
  // `objects`: the fact of each variable of `rule`; alpha(v) reads only objects[v].
  Explainer(const Rule& rule, void* const* objects, ExplainResult& out);

  // The variable's tests against constants, in rule-text order; false at the
  // first that fails.
  bool alpha(int var);
  // The plan that `seed`, the variable of the newest fact, seeds: its tests,
  // its look-ups and joins, then the re-check before firing.
  bool join(int seed);

  // The test being run, for a message when a fact's method throws; -1 if none.
  int current() const { return current_; }

 private:
  bool report(int test, ExplainStage stage, bool holds);
  ExplainOperand describe(const Operand& operand) const;
  std::string textOf(const Operand& operand) const;
  std::string render(const Value& value) const;

  const Rule& rule_;
  void* const* objects_;
  ExplainResult& out_;
  std::vector<bool> ran_;  // tests whose verdict came from holds()
  int current_ = -1;
};

}  // namespace vt
