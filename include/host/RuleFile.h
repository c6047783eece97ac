// The rule file loader: reads a hand-written file of correlation rules,
// checks every rule the way the rule parser and the text generator will
// read it, and reports each problem with file, line, rule and element, as a
// compiler does. Rules without problems load even when others have some.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "host/CorrelateRule.h"

namespace Korvufm {

struct RuleFileProblem {
  std::string file;   // the path as given to loadRuleFile
  int line = 0;       // 1-based; 0 when the problem has no place in the file
  long ruleId = 0;    // 0 when no rule ID is known
  std::string where;  // the element within the rule: "condition 2"; empty for the rule itself
  std::string message;
  // "rules.xml:14: rule 1001: condition 2: unknown field 'nefdm'"; the
  // parts that are not known are left out.
  std::string toString() const;
};

struct RuleFileResult {
  std::list<CorrelateRule_t> rules;       // the rules without problems, in file order
  std::map<long, int> ruleLines;          // the line of each of those rules' <rule>, by rule ID
  std::vector<RuleFileProblem> problems;  // ascending by line
  bool ok() const { return problems.empty(); }
  // The line of a loaded rule's <rule>, or 0.
  int lineOf(long ruleId) const;
};

// Loads a file whose root is <correlation-rules> holding <rule> elements.
// A file that cannot be read (missing, a directory, unreadable) is one
// problem without a line: "rules.xml: cannot read the file: it is a directory".
// Every loaded rule carries its <rule> element as ruleDefine, its name,
// period, priority and state, an empty AlmInfos, and its almInfoSet filled
// (convertClassKey).
RuleFileResult loadRuleFile(const std::string& path);

}  // namespace Korvufm
