// The verdicts both of explain's writers derive.
#include "explain/ExplainVerdicts.h"

#include "rules/RuleCommands.h"
#include "rules/RuleLint.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

std::string ruleName(const ExplainRules& rules, long id) {
  const ExplainRule* rule = rules.byId(id);
  std::string text = "rule " + std::to_string(id);
  // A rule missing from the file still gets a usable name, so callers need not check the id first.
  if (!rule) return text;
  if (!rule->name.empty()) text += " '" + vt::printableText(rule->name) + "'";
  return text + " (" + vt::printableText(rules.path()) + ":" + std::to_string(rule->line) + ")";
}

// The comparison comes first, then what its operands were read from, left side before right. An
// empty `op` means a test of a single value, with no right side to show. Arguments without a
// member are skipped.
std::string testValues(const vt::TestOutcome& test) {
  std::string text = test.lhs.value;
  if (!test.op.empty()) text += " " + test.op + " " + test.rhs.value;
  std::vector<std::string> more;
  for (const vt::ExplainOperand* side : {&test.lhs, &test.rhs}) {
    if (!side->receiverField.empty()) more.push_back(side->receiverField + " = " + side->receiverValue);
    for (const vt::ExplainOperand& arg : side->args) {
      if (!arg.member.empty()) more.push_back(arg.text + " = " + arg.value);
    }
  }
  for (const std::string& each : more) text += "; " + each;
  return text;
}

// Collects the masked objects before anything else, since both the roots and the discard depend on
// the whole set. If a rule masks object 2 with object 1 = csn 7 and object 2 = csn 9, then csn 9
// is "masked under 7", while csn 7 is "a root: 9 masked under it". A null rule gives an effect
// without words.
Effect effectOf(const ExplainRule* rule, const ExplainFiring& firing) {
  Effect effect;
  if (!rule) return effect;
  std::set<long> masks;
  for (const RuleActItem_t& act : rule->actions) {
    if (act.actId == 3) masks.insert(act.objId);
  }
  std::vector<long> roots;
  std::vector<long> maskedOthers;
  for (const ExplainBinding& fact : firing.facts) {
    if (!masks.count(fact.object)) {
      // A csn of 0 is not listed as a masked alarm, and the named alarm's own object is left out
      // of the others.
      roots.push_back(fact.csn);
    } else if (fact.csn != 0 && fact.object != firing.object) {
      maskedOthers.push_back(fact.csn);
    }
  }
  auto list = [](const std::vector<long>& csns) {
    std::string text;
    for (long csn : csns) text += (text.empty() ? "" : ", ") + std::to_string(csn);
    return text;
  };
  for (const RuleActItem_t& act : rule->actions) {
    if (act.objId != firing.object) continue;
    if (act.actId == 1) effect.words.push_back("its level raised one step");
    if (act.actId == 2) effect.words.push_back("its level set to " + act.value);
    // Masking wins over discarding: an object with both actions is reported as masked only.
    if (act.actId == 4 && !masks.count(firing.object)) {
      effect.discarded = true;
      effect.words.push_back("discarded");
    }
  }
  if (masks.count(firing.object)) {
    effect.masked = true;
    effect.roots = roots;
    // Put in front of any level change, so that the most important effect is read first.
    effect.words.insert(effect.words.begin(),
                        roots.empty() ? std::string("masked without a root (the rule masks all its objects)")
                                      : "masked under " + list(roots));
  } else if (!maskedOthers.empty()) {
    effect.words.push_back("this alarm is a root: " + list(maskedOthers) + " masked under it");
  }
  // The root remark is appended last, so it is in front only when nothing else happened; being a
  // root alone is not a change. This has to come before the filler below, which would otherwise
  // count as an action.
  effect.acted = !effect.words.empty() && effect.words.front().rfind("this alarm is a root", 0) != 0;
  if (effect.words.empty()) effect.words.push_back("no action of the rule on it");
  return effect;
}

// Reasons are tried in order, and the first that fits is returned: the record's kind, then a full
// engine, then the rules' periods. The rules come last because they say nothing about an alarm
// turned away earlier.
std::string notHeldReason(const ExplainRecorder& recorder, const ExplainTarget& target) {
  if (target.held) return "";
  if (target.recordKind == 2 || target.recordKind == 3 || target.recordKind == 9 || target.recordKind == 20) {
    return "a record of kind " + std::to_string(target.recordKind) +
           " passes correlation: it was handed back at once";
  }
  // Negative means that the engine was not full; otherwise this is the number of facts it held.
  if (target.engineFull >= 0) {
    return "not correlated: when it came its engine held " + counted(target.engineFull, "fact") +
           ", its ceiling (\"skipped, engine full\"), so it was handed back at once";
  }
  long from = 0;
  const long period = recorder.rules().longestPeriod(target.kind, &from);
  // `from` stays 0 when no rule gave a period, which tells "no rule names the kind" apart from a
  // rule whose period is 0.
  if (from == 0)
    return "no enabled rule names kind " + kindText(target.kind) + ": it was handed back at once";
  if (period == 0) {
    return "kind " + kindText(target.kind) + " is not correlated: its longest period is 0 (" +
           ruleName(recorder.rules(), from) + ")";
  }
  return "it was never held by an engine";
}

// Compares whole clock seconds, not distance: 5000 and 5999 ms match, 5999 and 6000 do not. The
// result points into `target` and is valid only as long as that entry is.
const ExplainRetired* retiredInArrivalSecond(const ExplainTarget& target, long rule) {
  auto retired = target.retiredBefore.find(rule);
  if (retired == target.retiredBefore.end() ||
      retired->second.retiredMillis / 1000 != target.arrivedMillis / 1000)
    return nullptr;
  return &retired->second;
}

RootOnly rootOnlyRules(const ExplainRules& rules, const AlarmInfo_t& kind) {
  RootOnly rootOnly;
  // Starts true and is cleared by the first rule that can mask the kind. It therefore stays true
  // when no enabled rule names the kind, with `ids` empty.
  rootOnly.all = true;
  for (const ExplainRule& rule : rules.rules()) {
    if (!rule.enabled || !rule.names(kind)) continue;
    if (rule.canMask(kind)) {
      rootOnly.all = false;
      continue;
    }
    rootOnly.names += (rootOnly.names.empty() ? "" : ", ") + ruleName(rules, rule.id);
    rootOnly.ids.push_back(rule.id);
  }
  return rootOnly;
}

}  // namespace fmcorr
