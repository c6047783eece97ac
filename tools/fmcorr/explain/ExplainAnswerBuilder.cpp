// Deriving explain's verdicts from what the recorder kept.
#include "explain/ExplainAnswerBuilder.h"

#include "rules/RuleLint.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

ExplainRuleRef ruleRef(const ExplainRules& rules, long id) {
  ExplainRuleRef ref;
  ref.id = id;
  ref.title = "rule " + std::to_string(id);
  const ExplainRule* rule = rules.byId(id);
  if (!rule) return ref;
  ref.line = rule->line;
  if (!rule->name.empty()) ref.title += " '" + vt::printableText(rule->name) + "'";
  ref.title += " (" + vt::printableText(rules.path()) + ":" + std::to_string(rule->line) + ")";
  return ref;
}

// The engine's values of a test: "0 != 0; b.lOccurUtc = 1767225590".
std::string testValues(const vt::TestOutcome& test) {
  // An empty op means there is no right side to show, so the text is the left value alone.
  std::string text = test.lhs.value;
  if (!test.op.empty()) text += " " + test.op + " " + test.rhs.value;
  std::vector<std::string> more;
  // The comparison comes first, then for each side its receiver's field and the arguments read
  // from a member, joined by "; ". An argument without a member adds nothing.
  for (const vt::ExplainOperand* side : {&test.lhs, &test.rhs}) {
    if (!side->receiverField.empty()) more.push_back(side->receiverField + " = " + side->receiverValue);
    for (const vt::ExplainOperand& arg : side->args) {
      if (!arg.member.empty()) more.push_back(arg.text + " = " + arg.value);
    }
  }
  for (const std::string& each : more) text += "; " + each;
  return text;
}

// `rule` may be null, and the test may come from a line that holds no condition; either way
// condition and conditionLine stay 0 and words empty, while the engine's own text and values are
// still filled in.
ExplainTest testOf(const ExplainRule* rule, const vt::TestOutcome& test) {
  ExplainTest answer;
  if (const ExplainCondition* cond = rule ? rule->conditionAt(test.line) : nullptr) {
    // The distance from the start of the vector gives the condition's number, so conditionAt must
    // return a pointer into this same vector: its first element gives 0 + 1 = 1, leaving 0 free
    // for "no condition".
    answer.condition = cond - rule->conditions.data() + 1;
    answer.conditionLine = cond->line;
    answer.words = cond->words;
  }
  answer.text = test.text;
  answer.op = test.op;
  answer.lhs = test.lhs.value;
  answer.rhs = test.rhs.value;
  answer.values = testValues(test);
  answer.holds = test.holds;
  return answer;
}

std::string csnList(const std::vector<long>& csns) {
  std::string text;
  for (long csn : csns) text += (text.empty() ? "" : ", ") + std::to_string(csn);
  return text;
}

// What a firing did to the named alarm, each in words.
struct Effect {
  std::vector<std::string> words;  // "masked under 1"
  std::vector<long> roots;         // when masked
  bool masked = false;
  bool discarded = false;
  bool acted = false;  // an action of the rule changed this alarm
};

// Works by object number, not by CSN: it first collects the objects the rule masks, then sorts the
// firing's facts into roots and masked ones. With a rule masking object 2 and facts 1 (object 1)
// and 2 (object 2), the alarm at object 2 is "masked under 1", and the one at object 1 is a root
// with 2 masked under it.
Effect effectOf(const ExplainRule* rule, const ExplainFiring& firing) {
  Effect effect;
  // Without the rule its actions are unknown, so the effect stays empty, with no words at all, and
  // the firing does not count as masking.
  if (!rule) return effect;
  std::set<long> masks;
  for (const RuleActItem_t& act : rule->actions) {
    if (act.actId == 3) masks.insert(act.objId);
  }
  std::vector<long> maskedOthers;
  // Facts of objects the rule does not mask are taken as roots whatever the named alarm's part is;
  // the last branch below drops them again when it was not masked itself.
  for (const ExplainBinding& fact : firing.facts) {
    if (!masks.count(fact.object)) {
      effect.roots.push_back(fact.csn);
    } else if (fact.csn != 0 && fact.object != firing.object) {
      maskedOthers.push_back(fact.csn);
    }
  }
  for (const RuleActItem_t& act : rule->actions) {
    if (act.objId != firing.object) continue;
    if (act.actId == 1) effect.words.push_back("its level raised one step");
    if (act.actId == 2) effect.words.push_back("its level set to " + act.value);
    // Masking takes precedence: when a rule both masks and discards the object, only the masking
    // is reported.
    if (act.actId == 4 && !masks.count(firing.object)) {
      effect.discarded = true;
      effect.words.push_back("discarded");
    }
  }
  if (masks.count(firing.object)) {
    effect.masked = true;
    // Put in front of any level change already listed, so that the masking is read first.
    effect.words.insert(effect.words.begin(),
                        effect.roots.empty()
                            ? std::string("masked without a root (the rule masks all its objects)")
                            : "masked under " + csnList(effect.roots));
  } else {
    // buildExplainAnswer adds these roots to maskedUnder and takes the outcome from that list, so
    // roots left here would make an alarm that is itself a root look masked.
    effect.roots.clear();
    if (!maskedOthers.empty())
      effect.words.push_back("this alarm is a root: " + csnList(maskedOthers) + " masked under it");
  }
  // The root sentence is added after the level and discard words, so it is first only when it
  // stands alone, and then nothing was done to this alarm. This must run before the next line,
  // whose fallback words would otherwise count as an action.
  effect.acted = !effect.words.empty() && effect.words.front().rfind("this alarm is a root", 0) != 0;
  if (effect.words.empty()) effect.words.push_back("no action of the rule on it");
  return effect;
}

ExplainFiringAnswer firingOf(const ExplainRules& rules, const ExplainFiring& firing, const Effect& effect) {
  const ExplainRule* rule = rules.byId(firing.rule);
  ExplainFiringAnswer answer;
  answer.rule = ruleRef(rules, firing.rule);
  answer.atMillis = firing.atMillis;
  answer.object = firing.object;
  answer.effects = effect.words;
  answer.acted = effect.acted;
  for (const ExplainBinding& fact : firing.facts) {
    // A negative due time means no end of wait is known. The comparison is strict: a wait due at
    // 5000 has ended for a firing at 5001, not for one at 5000.
    const bool waitEnded = fact.dueMillis >= 0 && fact.dueMillis < firing.atMillis;
    answer.facts.push_back({fact.object, fact.csn, fact.kind, waitEnded ? fact.dueMillis : -1});
  }
  for (const vt::TestOutcome& test : firing.tests) {
    // The kind tests say nothing a rule author wrote as a condition.
    if (rule && rule->conditionAt(test.line)) answer.conditions.push_back(testOf(rule, test));
  }
  return answer;
}

// Why the alarm never met a rule at all; empty when it was held.
std::string notCorrelatedReason(const ExplainRules& rules, const ExplainTarget& target) {
  // The reasons are tried in a fixed order and the first that fits is given, so a record that
  // passes correlation by its kind is never put down to a full engine or to the rules.
  if (target.held) return "";
  if (target.recordKind == 2 || target.recordKind == 3 || target.recordKind == 9 || target.recordKind == 20) {
    return "a record of kind " + std::to_string(target.recordKind) +
           " passes correlation: it was handed back at once";
  }
  // Tested against 0 because -1 stands for "did not meet a full engine".
  if (target.engineFull >= 0) {
    return "not correlated: when it came its engine held " + counted(target.engineFull, "fact") +
           ", its ceiling (\"skipped, engine full\"), so it was handed back at once";
  }
  long from = 0;
  // `from` tells two cases of a zero period apart: still 0, no enabled rule names the kind;
  // otherwise it is the rule whose period of 0 keeps the kind out of correlation.
  const long period = rules.longestPeriod(target.kind, &from);
  if (from == 0)
    return "no enabled rule names kind " + kindText(target.kind) + ": it was handed back at once";
  if (period == 0) {
    return "kind " + kindText(target.kind) + " is not correlated: its longest period is 0 (" +
           ruleRef(rules, from).title + ")";
  }
  return "it was never held by an engine";
}

ExplainCandidateAnswer candidateOf(const ExplainRule& rule, const ExplainCandidate& candidate) {
  ExplainCandidateAnswer answer;
  answer.partner = candidate.partner;
  answer.partnerKind = candidate.partnerKind;
  // Only three values are given, so waitEndedMillis keeps its default of -1: ended waits are
  // reported for firings, not for tuples tried.
  for (const ExplainBinding& fact : candidate.facts)
    answer.facts.push_back({fact.object, fact.csn, fact.kind});
  answer.evaluated = candidate.result.error.ok();
  if (!answer.evaluated) answer.error = candidate.result.error.toString();
  answer.holds = candidate.result.holds;
  if (const vt::TestOutcome* failed = candidate.result.failure()) answer.failed = testOf(&rule, *failed);
  answer.fieldValues = candidate.fieldValues;
  // The limit itself is passed on, so that a writer can say how many tuples were tried; 0 means
  // none were left out.
  answer.triedOnly = candidate.capped ? ExplainRecorder::kMaxTuples : 0;
  return answer;
}

// The partner of `rule` that retired last before the alarm came, when no
// partner was held with it or that one retired in the second it came.
std::optional<ExplainRetiredPartner> retiredPartnerOf(const ExplainRules& rules, const ExplainTarget& target,
                                                      long rule, bool partnerHeld) {
  auto retired = target.retiredBefore.find(rule);
  if (retired == target.retiredBefore.end()) return std::nullopt;
  const ExplainRetired& partner = retired->second;
  // Whole seconds are compared, not a distance: 10200 and 10900 both give 10 and share a second,
  // while 9999 and 10000 do not, though only 1 ms apart.
  const bool inArrivalSecond = partner.retiredMillis / 1000 == target.arrivedMillis / 1000;
  // A partner that was held explains more than one long gone, so the retired one is then kept only
  // when it left in the arrival second.
  if (partnerHeld && !inArrivalSecond) return std::nullopt;
  ExplainRetiredPartner answer;
  answer.csn = partner.csn;
  answer.kind = partner.kind;
  answer.retiredMillis = partner.retiredMillis;
  answer.period = rules.longestPeriod(partner.kind, &answer.periodRule);
  answer.inArrivalSecond = inArrivalSecond;
  return answer;
}

// The kinds of the rule's objects other than the alarm's, in the order of
// their text; the alarm's own when all are of its kind.
std::vector<AlarmInfo_t> partnerKindsOf(const ExplainRule& rule, const AlarmInfo_t& kind) {
  // Keyed by text, which both sorts the kinds and drops repeats, as emplace keeps the first entry
  // when two objects share a kind.
  std::map<std::string, AlarmInfo_t> byText;
  for (const RuleObjItem_t& object : rule.objects) {
    if (!(object.almInfo == kind)) byText.emplace(kindText(object.almInfo), object.almInfo);
  }
  if (byText.empty()) return {kind};
  std::vector<AlarmInfo_t> kinds;
  for (const auto& entry : byText) kinds.push_back(entry.second);
  return kinds;
}

// Why `rule`, enabled and able to mask the alarm, did not.
ExplainRuleVerdict verdictOf(const ExplainRules& rules, const ExplainTarget& target,
                             const ExplainRule& rule) {
  // The candidates are gathered first because the later steps depend on them: whether any exists
  // decides if a retired partner is worth naming, and the missing kinds are listed only when there
  // is neither.
  ExplainRuleVerdict verdict;
  verdict.rule = ruleRef(rules, rule.id);
  auto outcomes = target.candidates.find(rule.id);
  if (outcomes != target.candidates.end()) {
    for (const auto& entry : outcomes->second) verdict.candidates.push_back(candidateOf(rule, entry.second));
  }
  verdict.retiredPartner = retiredPartnerOf(rules, target, rule.id, !verdict.candidates.empty());
  if (verdict.candidates.empty() && !verdict.retiredPartner)
    verdict.partnerKinds = partnerKindsOf(rule, target.kind);
  return verdict;
}

// Starts from "no rule can mask it" and withdraws that at the first enabled rule that can, so the
// flag also stays true when no enabled rule names the kind. It runs for masked alarms too.
void addRootOnlyRules(const ExplainRules& rules, ExplainAnswer& answer) {
  answer.noRuleCanMask = true;
  for (const ExplainRule& rule : rules.rules()) {
    if (!rule.enabled || !rule.names(answer.kind)) continue;
    if (rule.canMask(answer.kind)) {
      answer.noRuleCanMask = false;
      continue;
    }
    answer.rootOnlyRules.push_back(ruleRef(rules, rule.id));
  }
}

// Reads maskedOrDiscarded and notCorrelated from the answer, so both must be set before the call.
void addRuleVerdicts(const ExplainRules& rules, const ExplainTarget& target, ExplainAnswer& answer) {
  for (const ExplainRule& rule : rules.rules()) {
    if (!rule.names(target.kind)) continue;
    if (!rule.enabled) {
      ExplainRuleVerdict disabled;
      disabled.rule = ruleRef(rules, rule.id);
      disabled.disabled = true;
      answer.rules.push_back(std::move(disabled));
      continue;
    }
    // Disabled rules were listed above in any case; an enabled one needs a verdict only if the
    // alarm was neither masked nor discarded, did reach an engine, and the rule could have masked
    // it.
    if (answer.maskedOrDiscarded || !answer.notCorrelated.empty() || !rule.canMask(target.kind)) continue;
    answer.rules.push_back(verdictOf(rules, target, rule));
  }
}

ExplainHandBack handBackOf(const ExplainTarget& target) {
  ExplainHandBack answer;
  answer.discarded = target.discarded;
  answer.discardedMillis = target.discardedMillis;
  answer.handedBack = target.handedBack;
  answer.handedBackMillis = target.handedBackMillis;
  answer.levelIn = target.levelIn;
  answer.levelOut = target.levelOut;
  answer.rootId = target.rootId;
  answer.corrId = target.corrId;
  answer.sharing = target.sharing;
  return answer;
}

}  // namespace

// The order matters: the firings settle maskedOrDiscarded and maskedUnder, then notCorrelated is
// set, and only then can addRuleVerdicts choose the rules that need explaining.
ExplainAnswer buildExplainAnswer(const ExplainRecorder& recorder, long csn) {
  const ExplainRules& rules = recorder.rules();
  const ExplainTarget& target = recorder.target(csn);
  ExplainAnswer answer;
  answer.csn = target.csn;
  answer.kind = target.kind;
  answer.neFdn = target.neFdn;
  answer.arrivedMillis = target.arrivedMillis;
  answer.rulesPath = rules.path();
  for (const ExplainFiring& firing : target.firings) {
    const Effect effect = effectOf(rules.byId(firing.rule), firing);
    answer.maskedOrDiscarded = answer.maskedOrDiscarded || effect.masked || effect.discarded;
    // Roots are appended firing by firing without merging, so one that masked the alarm in two
    // firings is listed twice.
    answer.maskedUnder.insert(answer.maskedUnder.end(), effect.roots.begin(), effect.roots.end());
    answer.firings.push_back(firingOf(rules, firing, effect));
  }
  // The discard is taken from the record itself, not from the firings, and outranks masking. An
  // alarm masked without a root has an empty maskedUnder and so counts as kNotMasked here, though
  // maskedOrDiscarded is true and keeps the rule verdicts out.
  answer.outcome = target.discarded             ? ExplainAnswer::Outcome::kDiscarded
                   : answer.maskedUnder.empty() ? ExplainAnswer::Outcome::kNotMasked
                                                : ExplainAnswer::Outcome::kMasked;
  answer.notCorrelated = notCorrelatedReason(rules, target);
  answer.engineFull = target.engineFull;
  addRootOnlyRules(rules, answer);
  addRuleVerdicts(rules, target, answer);
  answer.handBack = handBackOf(target);
  return answer;
}

}  // namespace fmcorr
