// Writing explain's answers.
#include "explain/ExplainReport.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "rules/RuleCommands.h"
#include "rules/RuleLint.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;
using Json = nlohmann::ordered_json;

namespace {

// "1767225603 (2026-01-01 00:00:03 UTC)"
std::string clockTime(std::int64_t millis) {
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  std::string whole = std::to_string(millis / 1000);
  if (millis % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis % 1000));
    whole += fraction;
  }
  return whole + " (" + text + " UTC)";
}

Json seconds(std::int64_t millis) {
  if (millis % 1000 == 0) return millis / 1000;
  return static_cast<double>(millis) / 1000.0;
}

std::string ruleName(const ExplainRules& rules, long id) {
  const ExplainRule* rule = rules.byId(id);
  std::string text = "rule " + std::to_string(id);
  if (!rule) return text;
  if (!rule->name.empty()) text += " '" + vt::printableText(rule->name) + "'";
  return text + " (" + vt::printableText(rules.path()) + ":" + std::to_string(rule->line) + ")";
}

// The engine's values of a test: "0 != 0; b.lOccurUtc = 1767225590".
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

// "condition 2 (rules.xml:6) object 1 occurtime lt object 2: " before the
// engine's test, or nothing for an object's kind test.
std::string conditionLead(const ExplainRules& rules, const ExplainRule* rule, const vt::TestOutcome& test) {
  const ExplainCondition* cond = rule ? rule->conditionAt(test.line) : nullptr;
  if (!cond) return "";
  const long number = cond - rule->conditions.data() + 1;
  std::string lead = "condition " + std::to_string(number);
  if (cond->line > 0) lead += " (" + vt::printableText(rules.path()) + ":" + std::to_string(cond->line) + ")";
  return lead + " " + vt::printableText(cond->words) + ": ";
}

Json testJson(const ExplainRule* rule, const vt::TestOutcome& test) {
  Json json;
  if (const ExplainCondition* cond = rule ? rule->conditionAt(test.line) : nullptr) {
    json["condition"] = cond - rule->conditions.data() + 1;
    json["line"] = cond->line;
    json["words"] = cond->words;
  } else {
    json["condition"] = nullptr;
  }
  json["test"] = test.text;
  json["op"] = test.op;
  json["lhs"] = test.lhs.value;
  json["rhs"] = test.rhs.value;
  json["values"] = testValues(test);
  json["holds"] = test.holds;
  return json;
}

// What a firing did to the named alarm, each in words.
struct Effect {
  std::vector<std::string> words;  // "masked under 1"
  std::vector<long> roots;         // when masked
  bool masked = false;
  bool discarded = false;
  bool acted = false;  // an action of the rule changed this alarm
};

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
    if (act.actId == 4 && !masks.count(firing.object)) {
      effect.discarded = true;
      effect.words.push_back("discarded");
    }
  }
  if (masks.count(firing.object)) {
    effect.masked = true;
    effect.roots = roots;
    effect.words.insert(effect.words.begin(),
                        roots.empty() ? std::string("masked without a root (the rule masks all its objects)")
                                      : "masked under " + list(roots));
  } else if (!maskedOthers.empty()) {
    effect.words.push_back("this alarm is a root: " + list(maskedOthers) + " masked under it");
  }
  effect.acted = !effect.words.empty() && effect.words.front().rfind("this alarm is a root", 0) != 0;
  if (effect.words.empty()) effect.words.push_back("no action of the rule on it");
  return effect;
}

std::string factsText(const std::vector<ExplainBinding>& facts, long self) {
  std::string text;
  for (const ExplainBinding& fact : facts) {
    text += (text.empty() ? "" : ", ") + std::string("object ") + std::to_string(fact.object) + " = " +
            (fact.csn == self ? "this alarm" : "csn " + std::to_string(fact.csn)) + " (" +
            kindText(fact.kind) + ")";
  }
  return text;
}

std::string listText(const std::set<long>& csns) {
  std::string text;
  for (long csn : csns) text += (text.empty() ? "" : ", ") + std::to_string(csn);
  return text;
}

// Why the alarm never met a rule at all; empty when it was held.
std::string notHeldReason(const ExplainRecorder& recorder, const ExplainTarget& target) {
  if (target.held) return "";
  if (target.recordKind == 2 || target.recordKind == 3 || target.recordKind == 9 || target.recordKind == 20) {
    return "a record of kind " + std::to_string(target.recordKind) +
           " passes correlation: it was handed back at once";
  }
  if (target.engineFull >= 0) {
    return "not correlated: when it came its engine held " + counted(target.engineFull, "fact") +
           ", its ceiling (\"skipped, engine full\"), so it was handed back at once";
  }
  long from = 0;
  const long period = recorder.rules().longestPeriod(target.kind, &from);
  if (from == 0)
    return "no enabled rule names kind " + kindText(target.kind) + ": it was handed back at once";
  if (period == 0) {
    return "kind " + kindText(target.kind) + " is not correlated: its longest period is 0 (" +
           ruleName(recorder.rules(), from) + ")";
  }
  return "it was never held by an engine";
}

// Why a wait that ended within a second can still decide an outcome in it.
const char* const kEngineClock =
    "an engine's clock moves only when its task takes a batch and once at each whole second";

// An alarm of a firing (this one or a partner) whose wait ended before the
// firing, yet still held: its engine's clock had not moved past the end of its wait.
std::string heldPastWait(const ExplainFiring& firing, const ExplainTarget& target) {
  std::string text;
  for (const ExplainBinding& fact : firing.facts) {
    if (fact.dueMillis < 0 || fact.dueMillis >= firing.atMillis) continue;
    text += "    " +
            (fact.csn == target.csn ? std::string("this alarm") : "csn " + std::to_string(fact.csn)) +
            "'s wait had ended at " + clockTime(fact.dueMillis) +
            ", yet it was still held when the rule fired: " + kEngineClock +
            ", and its engine's clock had not moved between the two\n";
  }
  return text;
}

// The partner that retired in the second in which the alarm came, or null:
// whether they met was decided by when its engine's clock moved in that second.
const ExplainRetired* retiredInArrivalSecond(const ExplainTarget& target, long rule) {
  auto retired = target.retiredBefore.find(rule);
  if (retired == target.retiredBefore.end() ||
      retired->second.retiredMillis / 1000 != target.arrivedMillis / 1000)
    return nullptr;
  return &retired->second;
}

std::string arrivalSecondNote(const ExplainRetired& retired) {
  return std::string("in the second in which this alarm came: ") + kEngineClock +
         ", and its engine's clock moved past the end of csn " + std::to_string(retired.csn) +
         "'s wait before this alarm's batch was taken";
}

// The enabled rules naming `kind` in which no action masks or discards it.
struct RootOnly {
  std::string names;  // "rule 10 'A' (rules.xml:2), rule 12 (rules.xml:9)"
  std::vector<long> ids;
  bool all = false;  // no enabled rule can mask it
};

RootOnly rootOnlyRules(const ExplainRules& rules, const AlarmInfo_t& kind) {
  RootOnly rootOnly;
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

void printOne(std::ostream& out, const ExplainRecorder& recorder, const ExplainTarget& target) {
  const ExplainRules& rules = recorder.rules();
  out << "csn " << target.csn << ": kind " << kindText(target.kind)
      << (target.neFdn.empty() ? "" : " on " + vt::printableText(target.neFdn)) << ", arrived at "
      << clockTime(target.arrivedMillis) << "\n";
  bool maskedOrDiscarded = false;
  for (const ExplainFiring& firing : target.firings) {
    const ExplainRule* rule = rules.byId(firing.rule);
    const Effect effect = effectOf(rule, firing);
    maskedOrDiscarded = maskedOrDiscarded || effect.masked || effect.discarded;
    std::string words;
    for (const std::string& word : effect.words) words += (words.empty() ? "" : "; ") + word;
    if (effect.acted) {
      out << "  " << words << " by " << ruleName(rules, firing.rule) << " at " << clockTime(firing.atMillis)
          << "\n";
    } else {
      out << "  " << ruleName(rules, firing.rule) << " fired at " << clockTime(firing.atMillis) << ": "
          << words << "\n";
    }
    out << "    " << factsText(firing.facts, target.csn) << "\n";
    for (const vt::TestOutcome& test : firing.tests) {
      const std::string lead = conditionLead(rules, rule, test);
      if (lead.empty()) continue;  // the kind tests say nothing a rule author wrote as a condition
      out << "    " << lead << vt::printableText(test.text) << (test.holds ? " holds (" : " FAILS (")
          << testValues(test) << ")\n";
    }
    out << heldPastWait(firing, target);
  }
  if (!maskedOrDiscarded) {
    out << "  not masked";
    const std::string reason = notHeldReason(recorder, target);
    const RootOnly rootOnly = rootOnlyRules(rules, target.kind);
    if (!reason.empty()) {
      out << ": " << reason << "\n";
    } else if (!rootOnly.names.empty()) {
      const std::string where = "kind " + kindText(target.kind) + " is only ever a root in " + rootOnly.names;
      out << (rootOnly.all ? ": no rule can mask it (" + where + ")\n"
                           : "\n  " + where + ", which cannot mask it\n");
    } else {
      out << "\n";
    }
    for (const ExplainRule& rule : rules.rules()) {
      if (!rule.names(target.kind)) continue;
      if (!rule.enabled) {
        out << "  " << ruleName(rules, rule.id) << " names " << kindText(target.kind)
            << " but is disabled, skipped\n";
        continue;
      }
      if (!reason.empty() || !rule.canMask(target.kind)) continue;
      out << "  " << ruleName(rules, rule.id) << ":\n";
      auto outcomes = target.candidates.find(rule.id);
      if (outcomes != target.candidates.end() && !outcomes->second.empty()) {
        for (const auto& entry : outcomes->second) {
          const ExplainCandidate& candidate = entry.second;
          if (candidate.partner == 0) {
            out << "    on its own: ";
          } else {
            out << "    partner csn " << candidate.partner << " (" << kindText(candidate.partnerKind)
                << "), held with it; " << factsText(candidate.facts, target.csn) << ": ";
          }
          if (!candidate.result.error.ok()) {
            out << "could not be evaluated: " << vt::printableText(candidate.result.error.toString()) << "\n";
          } else if (const vt::TestOutcome* failed = candidate.result.failure()) {
            out << conditionLead(rules, &rule, *failed) << vt::printableText(failed->text) << " FAILS ("
                << testValues(*failed) << ")";
            std::string values;
            for (const auto& value : candidate.fieldValues) {
              values += (values.empty() ? "" : ", ") + std::string("object ") + std::to_string(value.first) +
                        " " + vt::printableText(value.second);
            }
            out << (values.empty() ? "" : "; " + values) << "\n";
          } else {
            out << "every condition holds (the rule fired on them)\n";
          }
          if (candidate.capped)
            out << "      (only the first " << ExplainRecorder::kMaxTuples << " tuples were tried)\n";
        }
        if (const ExplainRetired* retired = retiredInArrivalSecond(target, rule.id)) {
          out << "    csn " << retired->csn << " (" << kindText(retired->kind) << ") retired at "
              << clockTime(retired->retiredMillis) << ", " << arrivalSecondNote(*retired) << "\n";
        }
        continue;
      }
      auto retired = target.retiredBefore.find(rule.id);
      if (retired != target.retiredBefore.end()) {
        long from = 0;
        const long period = rules.longestPeriod(retired->second.kind, &from);
        out << "    no partner held: csn " << retired->second.csn << " (" << kindText(retired->second.kind)
            << ") had retired at " << clockTime(retired->second.retiredMillis)
            << ", before this alarm came: kind " << kindText(retired->second.kind) << " waits " << period
            << " s, its longest period (rule " << from << ")\n";
        if (const ExplainRetired* sameSecond = retiredInArrivalSecond(target, rule.id))
          out << "    it retired " << arrivalSecondNote(*sameSecond) << "\n";
        continue;
      }
      std::set<std::string> kinds;
      for (const RuleObjItem_t& object : rule.objects) {
        if (!(object.almInfo == target.kind)) kinds.insert(kindText(object.almInfo));
      }
      std::string kindList;
      for (const std::string& kind : kinds) kindList += (kindList.empty() ? "" : ", ") + kind;
      out << "    no partner held: no alarm of kind " << (kindList.empty() ? kindText(target.kind) : kindList)
          << " was held while this alarm was held\n";
    }
  }
  if (target.discarded) {
    out << "  discarded at " << clockTime(target.discardedMillis) << "\n";
  } else if (target.handedBack) {
    out << "  handed back at " << clockTime(target.handedBackMillis) << ", level " << target.levelIn;
    if (target.levelOut != target.levelIn) out << " -> " << target.levelOut;
    out << (target.rootId.empty() ? "" : ", root_id " + vt::printableText(target.rootId)) << "\n";
    out << "  correlation ID " << vt::printableText(target.corrId) << ", shared with "
        << (target.sharing.empty() ? "no other alarm" : listText(target.sharing)) << "\n";
  }
}

Json oneJson(const ExplainRecorder& recorder, const ExplainTarget& target) {
  const ExplainRules& rules = recorder.rules();
  Json json;
  json["csn"] = target.csn;
  json["group"] = target.kind.groupId;
  json["alarm"] = target.kind.alarmId;
  json["arrived"] = seconds(target.arrivedMillis);
  Json firings = Json::array();
  std::vector<long> maskedUnder;
  bool maskedOrDiscarded = false;
  for (const ExplainFiring& firing : target.firings) {
    const ExplainRule* rule = rules.byId(firing.rule);
    const Effect effect = effectOf(rule, firing);
    maskedOrDiscarded = maskedOrDiscarded || effect.masked || effect.discarded;
    if (effect.masked) maskedUnder.insert(maskedUnder.end(), effect.roots.begin(), effect.roots.end());
    Json one;
    one["rule"] = firing.rule;
    one["line"] = rule ? rule->line : 0;
    one["at"] = seconds(firing.atMillis);
    one["object"] = firing.object;
    one["effects"] = effect.words;
    Json facts = Json::array();
    for (const ExplainBinding& fact : firing.facts) {
      Json bound = {{"object", fact.object}, {"csn", fact.csn}};
      // A wait that had ended, still held: its engine's clock had not moved past it.
      if (fact.dueMillis >= 0 && fact.dueMillis < firing.atMillis)
        bound["wait_ended"] = seconds(fact.dueMillis);
      facts.push_back(bound);
    }
    one["facts"] = facts;
    Json tests = Json::array();
    for (const vt::TestOutcome& test : firing.tests) {
      if (rule && rule->conditionAt(test.line)) tests.push_back(testJson(rule, test));
    }
    one["conditions"] = tests;
    firings.push_back(one);
  }
  json["outcome"] = target.discarded ? "discarded" : maskedUnder.empty() ? "not masked" : "masked";
  json["masked_under"] = maskedUnder;
  json["firings"] = firings;
  Json notMasked = Json::array();
  Json disabled = Json::array();
  const std::string reason = notHeldReason(recorder, target);
  for (const ExplainRule& rule : rules.rules()) {
    if (!rule.names(target.kind)) continue;
    if (!rule.enabled) {
      disabled.push_back(rule.id);
      continue;
    }
    if (maskedOrDiscarded || !reason.empty() || !rule.canMask(target.kind)) continue;
    Json one;
    one["rule"] = rule.id;
    one["line"] = rule.line;
    Json candidates = Json::array();
    auto outcomes = target.candidates.find(rule.id);
    if (outcomes != target.candidates.end()) {
      for (const auto& entry : outcomes->second) {
        Json candidate;
        candidate["csn"] =
            entry.first != 0 ? Json(entry.first) : Json(nullptr);  // null: the alarm on its own
        candidate["holds"] = entry.second.result.holds;
        const vt::TestOutcome* failed = entry.second.result.failure();
        candidate["failed"] = failed ? testJson(&rule, *failed) : Json(nullptr);
        Json values = Json::object();
        for (const auto& value : entry.second.fieldValues) values[std::to_string(value.first)] = value.second;
        candidate["field_values"] = values;
        candidate["capped"] = entry.second.capped;
        candidates.push_back(candidate);
      }
    }
    one["candidates"] = candidates;
    auto retired = target.retiredBefore.find(rule.id);
    if ((candidates.empty() || retiredInArrivalSecond(target, rule.id)) &&
        retired != target.retiredBefore.end()) {
      long from = 0;
      const long period = rules.longestPeriod(retired->second.kind, &from);
      one["retired_partner"] = {{"csn", retired->second.csn},
                                {"retired_at", seconds(retired->second.retiredMillis)},
                                {"period", period},
                                {"period_rule", from},
                                {"in_arrival_second", retiredInArrivalSecond(target, rule.id) != nullptr}};
    }
    one["no_partner"] = candidates.empty();
    notMasked.push_back(one);
  }
  json["not_masked"] = notMasked;
  json["root_only_rules"] = rootOnlyRules(rules, target.kind).ids;  // rules that cannot mask it
  json["not_correlated"] = reason.empty() ? Json(nullptr) : Json(reason);
  json["engine_full"] = target.engineFull >= 0 ? Json(target.engineFull) : Json(nullptr);
  json["disabled_rules"] = disabled;
  json["discarded"] = target.discarded;
  if (target.handedBack) {
    json["handed_back_at"] = seconds(target.handedBackMillis);
    json["level"] = target.levelOut;
    json["level_in"] = target.levelIn;
    json["corr_id"] = target.corrId;
    json["shared_with"] = target.sharing;
  }
  return json;
}

}  // namespace

void printExplainText(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns) {
  bool first = true;
  for (long csn : csns) {
    if (!first) out << "\n";
    first = false;
    printOne(out, recorder, recorder.target(csn));
  }
}

void printExplainJson(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns) {
  Json all = Json::array();
  for (long csn : csns) all.push_back(oneJson(recorder, recorder.target(csn)));
  out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace fmcorr
