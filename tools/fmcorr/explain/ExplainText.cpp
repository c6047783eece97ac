// Writing explain's answers as text for a rule author.
#include <ctime>
#include <sstream>

#include "explain/ExplainReport.h"
#include "explain/ExplainVerdicts.h"
#include "rules/RuleCommands.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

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

std::string arrivalSecondNote(const ExplainRetired& retired) {
  return std::string("in the second in which this alarm came: ") + kEngineClock +
         ", and its engine's clock moved past the end of csn " + std::to_string(retired.csn) +
         "'s wait before this alarm's batch was taken";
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

}  // namespace

void printExplainText(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns) {
  bool first = true;
  for (long csn : csns) {
    if (!first) out << "\n";
    first = false;
    printOne(out, recorder, recorder.target(csn));
  }
}

}  // namespace fmcorr
