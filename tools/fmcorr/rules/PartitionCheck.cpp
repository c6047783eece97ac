// Whether each rule keeps its alarms to one NE: the groups of its objects
// that its NE FDN equalities tie together.
#include "rules/PartitionCheck.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>

#include "host/ProductCustomize.h"
#include "host/ResultCode.h"
#include "host/RuleParser.h"
#include "host/RuleWords.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// These must equal the codes the rule parser puts in field_id and oper_id; with a wrong one, NE
// equalities would go unnoticed and tied rules would be reported as crossing.
constexpr long kFieldNeFdn = 2;
constexpr long kFieldFdn = 10;
constexpr long kOperatorEqual = 1;
constexpr long kOperatorNotEqual = 2;
constexpr long kOperatorNested = 5;

// Objects tied to one NE, merged as conditions tie them.
class SameNe {
 public:
  // Each object starts as its own root, that is, as a group of one; a repeated objId adds nothing.
  explicit SameNe(const std::list<RuleObjItem_t>& objects) {
    for (const RuleObjItem_t& object : objects) parent_.emplace(object.objId, object.objId);
  }
  void tie(long a, long b) {
    // An ID that is no object of the rule is ignored. Otherwise find would insert it through
    // operator[] with parent 0, and groups would list objects the rule does not have.
    if (!parent_.count(a) || !parent_.count(b)) return;
    parent_[find(a)] = find(b);
  }
  // Follows parents up to the root and shortens the path on the way: with 1 -> 2 -> 3, find(1)
  // makes 3 the parent of 1 and returns 3. The ID must already be in parent_.
  long find(long object) {
    while (parent_[object] != object) object = parent_[object] = parent_[parent_[object]];
    return object;
  }
  // Ascending groups, ordered by their first object.
  std::vector<std::vector<long>> groups() {
    std::map<long, std::vector<long>> byRoot;
    // Calling find while looping over parent_ is sound because it only changes the values of
    // existing keys. The map runs in ascending key order, so each group comes out ascending.
    for (const auto& entry : parent_) byRoot[find(entry.first)].push_back(entry.first);
    std::vector<std::vector<long>> out;
    for (auto& entry : byRoot) out.push_back(std::move(entry.second));
    // byRoot is ordered by root, which need not be a group's smallest member. With objects 1, 2, 3
    // and tie(1, 3), the root of 1 is 3, so the groups arrive as {2}, {1, 3} and are sorted to {1,
    // 3}, {2}.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::map<long, long> parent_;
};

// The NE FDN constant a condition pins its object to, as the rule text
// compares it; false when the condition pins nothing.
bool pinnedNe(const RuleCondItem_t& cond, std::string& ne) {
  // A relObjId of 0 means the condition compares with a constant and not with another object.
  if (cond.field_id != kFieldNeFdn || cond.oper_id != kOperatorEqual || cond.relObjId != 0) return false;
  ProductCustomizeModuleManager::instance()->fdn2Oid(cond.value, ne);
  return true;
}

// Why a condition between two objects does not tie their NEs, where that
// is not plain from its field; empty otherwise.
std::string whyNotTied(const RuleCondItem_t& cond) {
  const std::string words = ruleFieldWord(cond.field_id) + " " + ruleOperatorWord(cond.oper_id);
  if (cond.field_id == kFieldFdn || (cond.field_id == kFieldNeFdn && cond.oper_id == kOperatorNested))
    return words + " compares object FDNs, which do not fix the NE";
  if (cond.field_id == kFieldNeFdn && cond.oper_id == kOperatorNotEqual)
    return words + " holds only between different NEs";
  return "";
}

// Both groups must be non-empty and ascending, as front() and binary_search rely on it;
// SameNe::groups gives them so.
std::string untiedReason(const RuleFormal_t& formal, const std::vector<long>& first,
                         const std::vector<long>& second) {
  const auto in = [](const std::vector<long>& group, long object) {
    return std::binary_search(group.begin(), group.end(), object);
  };
  std::vector<std::string> hints;
  for (const RuleCondItem_t& cond : formal.conds) {
    // A condition may name its two objects in either order, so both directions are tried.
    const bool between = (in(first, cond.objId) && in(second, cond.relObjId)) ||
                         (in(second, cond.objId) && in(first, cond.relObjId));
    const std::string hint = between ? whyNotTied(cond) : "";
    // Several conditions may give the same explanation; it is written once.
    if (!hint.empty() && std::find(hints.begin(), hints.end(), hint) == hints.end()) hints.push_back(hint);
  }
  std::string reason = "objects " + std::to_string(first.front()) + " and " + std::to_string(second.front()) +
                       " are not tied by an NE condition";
  for (std::size_t i = 0; i < hints.size(); ++i) reason += (i == 0 ? " (" : "; ") + hints[i];
  return hints.empty() ? reason : reason + ")";
}

}  // namespace

RuleNeTie tieByNe(const CorrelateRule_t& rule) {
  std::list<RuleFormal_t> formals;
  RuleResultMap codes;
  // The parser gets this one rule alone, so the first formal rule in the result is its own.
  if (CRuleParser::Instance()->XmlRuleToFormRule({rule}, formals, codes) != ResultCode::kSuccess ||
      formals.empty())
    return {false, {}, "its objects and conditions cannot be read"};
  const RuleFormal_t& formal = formals.front();

  SameNe sameNe(formal.objs);
  std::map<std::string, long> firstPinnedTo;
  for (const RuleCondItem_t& cond : formal.conds) {
    std::string ne;
    if (pinnedNe(cond, ne)) {
      // emplace keeps the first object pinned to a constant and returns that entry for later ones.
      // If objects 1 and 3 both equal the same NE FDN, 1 is stored and tied to itself, which
      // changes nothing, then 3 is tied to 1.
      const auto first = firstPinnedTo.emplace(ne, cond.objId);
      sameNe.tie(cond.objId, first.first->second);
    } else if (cond.field_id == kFieldNeFdn && cond.oper_id == kOperatorEqual) {
      // Here relObjId is not 0, since pinnedNe has taken the comparisons with a constant.
      sameNe.tie(cond.objId, cond.relObjId);
    }
  }
  RuleNeTie tie;
  tie.groups = sameNe.groups();
  // A rule without objects has no groups and counts as one NE; an unreadable rule also has none
  // but was returned above as not one NE.
  tie.oneNe = tie.groups.size() <= 1;
  // When not oneNe there are at least two groups, so indexes 0 and 1 exist. Only these two are
  // explained, even if there are more.
  if (tie.oneNe)
    tie.reason = formal.objs.size() <= 1 ? "one object" : "every object tied by NE FDN conditions";
  else
    tie.reason = untiedReason(formal, tie.groups[0], tie.groups[1]);
  return tie;
}

PartitionVerdict checkPartitionByNe(const std::vector<CorrelateRule_t>& rules) {
  PartitionVerdict verdict;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    RuleNeTie tie = tieByNe(rules[i]);
    if (tie.oneNe) continue;
    // The index is the rule's place in the vector given, by which a caller finds its own data
    // about the rule again.
    RuleCrossing crossing{i, rules[i].ruleId.getRuleID(), rules[i].ruleName, std::move(tie.reason)};
    (rules[i].state == DISABLE ? verdict.disabledCrossing : verdict.crossing).push_back(std::move(crossing));
  }
  return verdict;
}

bool reportPartitionByNe(const std::vector<PlacedRule>& rules, std::ostream& out) {
  // Copied in the same order, so that a crossing's index is also valid in the placed rules.
  std::vector<CorrelateRule_t> plain;
  for (const PlacedRule& placed : rules) plain.push_back(placed.rule);
  const PartitionVerdict verdict = checkPartitionByNe(plain);
  const auto ruleAt = [&rules](const RuleCrossing& crossing) {
    const PlacedRule& placed = rules[crossing.index];
    return placed.file + ":" + std::to_string(placed.line) + ": rule " + std::to_string(crossing.ruleId) +
           " '" + crossing.ruleName + "': ";
  };
  // In the order of the rules, notes among them.
  std::map<std::size_t, std::string> lines;
  // The map is keyed by rule index and a rule is in only one of the two lists, so no line
  // overwrites another and both lists come out merged in rule order.
  for (const RuleCrossing& crossing : verdict.disabledCrossing)
    lines[crossing.index] =
        ruleAt(crossing) +
        "note: disabled, so in no engine; enabled, it may relate alarms of different NEs: " + crossing.reason;
  for (const RuleCrossing& crossing : verdict.crossing)
    lines[crossing.index] = ruleAt(crossing) + "may relate alarms of different NEs: " + crossing.reason;
  for (const auto& line : lines) out << vt::printableText(line.second) << "\n";
  // Disabled crossing rules do not prevent this verdict, but the sentence then speaks of enabled
  // rules only.
  if (verdict.oneNeEach())
    out << "partition by NE: every " << (verdict.disabledCrossing.empty() ? "" : "enabled ")
        << "rule keeps its alarms to one NE\n";
  return verdict.oneNeEach();
}

}  // namespace fmcorr
