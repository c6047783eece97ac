// What `check` finds in rule files beyond their problems: a description of
// the rules read, and warnings about rules that load but cannot do anything
// useful (a period of 0, no root left, an ID used twice, a period that
// another rule's longer one overrides), or whose outcome depends on where the
// rule manager places them (equal priorities acting differently on one kind).
#pragma once

#include <string>
#include <vector>

#include "host/CorrelateRule.h"

namespace fmcorr {

// One rule read cleanly from a rule file, with where it stands.
struct PlacedRule {
  std::string file;
  int line = 0;
  Korvufm::CorrelateRule_t rule;
};

struct RuleWarning {
  std::string file;
  int line = 0;
  long ruleId = 0;
  std::string message;
  // "a.xml:8: rule 2: warning: it masks all its objects: ..."
  std::string toString() const;
};

// The rules of every file given are taken as one rule set, as the server
// would load them together; disabled rules take part only in the ID check,
// since they neither fire nor give their alarm kinds a period. Warnings come
// in the order of the rules.
std::vector<RuleWarning> lintRules(const std::vector<PlacedRule>& rules);

// "6 rules, 2 disabled, 14 alarm kinds, periods 5–300 s": the kinds and
// periods of the enabled rules.
std::string describeRules(const std::vector<PlacedRule>& rules);

// "1 rule", "2 rules".
std::string counted(std::size_t count, const std::string& noun);

}  // namespace fmcorr
