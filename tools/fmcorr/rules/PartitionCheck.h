// Whether a rule set may be split over servers by NE, each server taking the
// alarms of some NEs: sound only when no rule relates alarms of two NEs, as
// a rule's partner on another server is never seen. Decided from each rule's
// own conditions, and conservatively: only an equality of NE FDNs (between
// two objects, or of each with one same constant FDN) ties objects to one
// NE; an object FDN does not, as it need not lie under the alarm's NE FDN
// (an alarm may carry none). Stateless: callable from any thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "host/CorrelateRule.h"
#include "rules/RuleLint.h"

namespace fmcorr {

// What one rule's conditions say about the NEs of the alarms it relates.
struct RuleNeTie {
  bool oneNe = true;
  // The rule's objects grouped by "same NE", each group ascending and the
  // groups by their first object; one group when oneNe. Empty for a rule
  // whose objects and conditions cannot be read.
  std::vector<std::vector<long>> groups;
  // Why: "one object", "every object tied by NE FDN conditions", or, when
  // not oneNe, "objects 1 and 2 are not tied by an NE condition (...)".
  std::string reason;
};

RuleNeTie tieByNe(const Korvufm::CorrelateRule_t& rule);

// A rule that may relate alarms of two NEs.
struct RuleCrossing {
  std::size_t index = 0;  // its place in the rules given
  long ruleId = 0;
  std::string ruleName;
  std::string reason;  // RuleNeTie::reason
};

struct PartitionVerdict {
  // Enabled rules that may relate alarms of two NEs, in the order given:
  // any one forbids splitting the alarms over servers by NE.
  std::vector<RuleCrossing> crossing;
  // Disabled ones: they are placed in no engine, so they do not count, but
  // would once enabled.
  std::vector<RuleCrossing> disabledCrossing;
  bool oneNeEach() const { return crossing.empty(); }
};

PartitionVerdict checkPartitionByNe(const std::vector<Korvufm::CorrelateRule_t>& rules);

// The lines `check --partition-by ne` prints for the rules read, escaped:
// a note per disabled crossing rule, then a line per crossing rule
// ("a.xml:8: rule 2 'name': may relate alarms of different NEs: ...") or
// one line saying that every rule keeps its alarms to one NE. True in the
// latter case.
bool reportPartitionByNe(const std::vector<PlacedRule>& rules, std::ostream& out);

}  // namespace fmcorr
