// The rule file as `explain` names its parts: every rule (disabled ones
// too) with its file line, objects, conditions in the file's own words and
// actions, and which test of the rule text each condition became.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "host/CorrelateRule.h"

namespace fmcorr {

struct ExplainCondition {
  int line = 0;       // of the <condition> in the rule file; 0 when not found
  std::string words;  // "object 1 nefdn eq object 2"
  long fieldId = 0;
  long operId = 0;
  long objId = 0;
  long relObjId = 0;  // 0: against a value
};

struct ExplainRule {
  long id = 0;
  std::string name;
  int line = 0;
  long period = 0;
  bool enabled = true;
  std::vector<Korvufm::RuleObjItem_t>
      objects;                               // in declaration order: object n is variable a, b, … by number
  std::vector<ExplainCondition> conditions;  // in file order
  std::list<Korvufm::RuleActItem_t> actions;
  int firstConditionLine = 0;  // the rule text's line of the first condition's test; 0 unknown

  // The condition a test of the rule text at `textLine` came from, or null
  // (an object's kind test).
  const ExplainCondition* conditionAt(int textLine) const;
  bool names(const Korvufm::AlarmInfo_t& kind) const;
  // Whether an action masks or discards an object of `kind`; false when the
  // kind is only ever a root in the rule.
  bool canMask(const Korvufm::AlarmInfo_t& kind) const;
  // Whether object number `object` is of `kind`.
  bool objectIs(long object, const Korvufm::AlarmInfo_t& kind) const;
  // The object number of a rule-text variable ("b": 2).
  static long objectOf(const std::string& variable);
};

class ExplainRules {
 public:
  // Reads `path` as the replay reads it; the enabled rules' text comes from
  // `translated`, the rules the replay placed.
  bool read(const std::string& path, const std::list<Korvufm::CorrelateRule_t>& translated,
            std::string& error);

  const std::string& path() const { return path_; }
  const ExplainRule* byId(long id) const;
  const std::vector<ExplainRule>& rules() const { return rules_; }
  // How long alarms of `kind` wait: the longest period of the enabled rules
  // naming it, and the rule it comes from (0 when none names it).
  long longestPeriod(const Korvufm::AlarmInfo_t& kind, long* fromRule = nullptr) const;

 private:
  std::string path_;
  std::vector<ExplainRule> rules_;
};

// "1/200"
std::string kindText(const Korvufm::AlarmInfo_t& kind);

}  // namespace fmcorr
