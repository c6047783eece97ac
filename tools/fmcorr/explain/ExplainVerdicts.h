// The verdicts both of explain's writers derive from what the recorder kept:
// what a firing did to a named alarm, why it was never correlated, which
// rules can only make it a root. Called on the thread that writes the answer.
#pragma once

#include <string>
#include <vector>

#include "explain/ExplainRecorder.h"

namespace fmcorr {

// "rule 10 'A' (rules.xml:2)"; "rule 10" when the file has no such rule.
std::string ruleName(const ExplainRules& rules, long id);

// The engine's values of a test: "0 != 0; b.lOccurUtc = 1767225590".
std::string testValues(const vt::TestOutcome& test);

// What a firing did to the named alarm, each in words.
struct Effect {
  std::vector<std::string> words;  // "masked under 1"
  std::vector<long> roots;         // when masked
  bool masked = false;
  bool discarded = false;
  bool acted = false;  // an action of the rule changed this alarm
};

Effect effectOf(const ExplainRule* rule, const ExplainFiring& firing);

// Why the alarm never met a rule at all; empty when it was held.
std::string notHeldReason(const ExplainRecorder& recorder, const ExplainTarget& target);

// The partner that retired in the second in which the alarm came, or null:
// whether they met was decided by when its engine's clock moved in that second.
const ExplainRetired* retiredInArrivalSecond(const ExplainTarget& target, long rule);

// The enabled rules naming `kind` in which no action masks or discards it.
struct RootOnly {
  std::string names;  // "rule 10 'A' (rules.xml:2), rule 12 (rules.xml:9)"
  std::vector<long> ids;
  bool all = false;  // no enabled rule can mask it
};

RootOnly rootOnlyRules(const ExplainRules& rules, const Korvufm::AlarmInfo_t& kind);

}  // namespace fmcorr
