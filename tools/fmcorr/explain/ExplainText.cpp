// Writing explain's answers as text.
#include "explain/ExplainText.h"

#include <ctime>

#include "explain/ExplainRules.h"
#include "vtengine/VtText.h"

namespace fmcorr {

namespace {

// "1767225603 (2026-01-01 00:00:03 UTC)"
std::string clockTime(std::int64_t millis) {
  // Whole seconds come from integer division, and the remainder is shown only behind the raw
  // number: 1767225603250 gives "1767225603.250 (2026-01-01 00:00:03 UTC)". gmtime_r fills the
  // caller's own tm, so no static buffer is shared.
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  std::string whole = std::to_string(millis / 1000);
  if (millis % 1000 != 0) {
    char fraction[8];
    // Padded to three digits, so that 5 ms reads ".005" and not ".5".
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis % 1000));
    whole += fraction;
  }
  return whole + " (" + text + " UTC)";
}

// `text` has to return a std::string, since the separator before it is a bare char pointer. An
// empty range gives an empty string, which callers test to leave out a whole phrase.
template <typename Items, typename Text>
std::string joined(const Items& items, const char* separator, Text text) {
  std::string all;
  for (const auto& item : items) all += (all.empty() ? "" : separator) + text(item);
  return all;
}

// The set makes the list ascending and free of duplicates.
std::string csnList(const std::set<long>& csns) {
  return joined(csns, ", ", [](long csn) { return std::to_string(csn); });
}

std::string alarmName(long csn, long self) {
  return csn == self ? "this alarm" : "csn " + std::to_string(csn);
}

// With `self` 9, facts 1 = 7 and 2 = 9 read "object 1 = csn 7 (...), object 2 = this alarm (...)".
std::string factsText(const std::vector<ExplainFact>& facts, long self) {
  return joined(facts, ", ", [&](const ExplainFact& fact) {
    return "object " + std::to_string(fact.object) + " = " + alarmName(fact.csn, self) + " (" +
           kindText(fact.kind) + ")";
  });
}

// "condition 2 (rules.xml:6) object 1 occurtime lt object 2: " before the
// engine's test, or nothing for an object's kind test.
std::string conditionLead(const ExplainAnswer& answer, const ExplainTest& test) {
  if (test.condition == 0) return "";
  std::string lead = "condition " + std::to_string(test.condition);
  // Without a known line the file is left out too, giving "condition 2 ...: ".
  if (test.conditionLine > 0)
    lead += " (" + vt::printableText(answer.rulesPath) + ":" + std::to_string(test.conditionLine) + ")";
  return lead + " " + vt::printableText(test.words) + ": ";
}

// Why a wait that ended within a second can still decide an outcome in it.
const char* const kEngineClock =
    "an engine's clock moves only when its task takes a batch and once at each whole second";

// A clause without capital or full stop, because both callers put it in the middle of a sentence.
// The std::string at the front is needed: a literal and kEngineClock, both char pointers, cannot
// be added.
std::string arrivalSecondNote(const ExplainRetiredPartner& retired) {
  return std::string("in the second in which this alarm came: ") + kEngineClock +
         ", and its engine's clock moved past the end of csn " + std::to_string(retired.csn) +
         "'s wait before this alarm's batch was taken";
}

// Gives the headline, the facts bound to the rule's objects, then each test with its values. When
// the rule changed this alarm the effect leads the headline; otherwise the rule does, and the
// effect follows as a remark.
void writeFiring(std::ostream& out, const ExplainAnswer& answer, const ExplainFiringAnswer& firing) {
  const std::string effects = joined(firing.effects, "; ", [](const std::string& word) { return word; });
  if (firing.acted) {
    out << "  " << effects << " by " << firing.rule.title << " at " << clockTime(firing.atMillis) << "\n";
  } else {
    out << "  " << firing.rule.title << " fired at " << clockTime(firing.atMillis) << ": " << effects << "\n";
  }
  out << "    " << factsText(firing.facts, answer.csn) << "\n";
  for (const ExplainTest& test : firing.conditions) {
    out << "    " << conditionLead(answer, test) << vt::printableText(test.text)
        << (test.holds ? " holds (" : " FAILS (") << test.values << ")\n";
  }
  // An alarm whose wait had ended, yet still held: its engine's clock had not moved past it.
  for (const ExplainFact& fact : firing.facts) {
    // A negative time marks a fact whose wait had not ended; zero would count as a time.
    if (fact.waitEndedMillis < 0) continue;
    out << "    " << alarmName(fact.csn, answer.csn) << "'s wait had ended at "
        << clockTime(fact.waitEndedMillis) << ", yet it was still held when the rule fired: " << kEngineClock
        << ", and its engine's clock had not moved between the two\n";
  }
}

// Writes the lead without a line end, then exactly one of three outcomes that completes the line:
// not evaluated, the first failed test, or every condition holding.
void writeCandidate(std::ostream& out, const ExplainAnswer& answer, const ExplainCandidateAnswer& candidate) {
  if (candidate.partner == 0) {
    out << "    on its own: ";
  } else {
    out << "    partner csn " << candidate.partner << " (" << kindText(candidate.partnerKind)
        << "), held with it; " << factsText(candidate.facts, answer.csn) << ": ";
  }
  // Tested first, because a candidate that could not be evaluated may have no failed test either
  // and would otherwise be reported as holding.
  if (!candidate.evaluated) {
    out << "could not be evaluated: " << vt::printableText(candidate.error) << "\n";
  } else if (candidate.failed) {
    const ExplainTest& failed = *candidate.failed;
    out << conditionLead(answer, failed) << vt::printableText(failed.text) << " FAILS (" << failed.values
        << ")";
    // Field values are added to a failure only, to show what the alarms carried when the test
    // failed. With none, the "; " goes as well.
    const std::string values = joined(candidate.fieldValues, ", ", [](const auto& value) {
      return "object " + std::to_string(value.first) + " " + vt::printableText(value.second);
    });
    out << (values.empty() ? "" : "; " + values) << "\n";
  } else {
    out << "every condition holds (the rule fired on them)\n";
  }
  // Zero means that the search was not cut short. Otherwise the outcome above is only the best of
  // the tuples tried, and the reader has to be told.
  if (candidate.triedOnly != 0)
    out << "      (only the first " << candidate.triedOnly << " tuples were tried)\n";
}

// Used when the rule has no candidate at all, so the retirement is itself the explanation: the
// partner's wait, set by its kind's longest period, was over before this alarm came. The rule
// setting that period may differ from the rule being explained, hence its number.
void writeRetiredPartner(std::ostream& out, const ExplainRetiredPartner& retired) {
  out << "    no partner held: csn " << retired.csn << " (" << kindText(retired.kind) << ") had retired at "
      << clockTime(retired.retiredMillis) << ", before this alarm came: kind " << kindText(retired.kind)
      << " waits " << retired.period << " s, its longest period (rule " << retired.periodRule << ")\n";
  if (retired.inArrivalSecond) out << "    it retired " << arrivalSecondNote(retired) << "\n";
}

// Cases go from the strongest evidence to the weakest: a disabled rule was not tried, candidates
// show what failed, a retired partner shows who was missed, and only then is it said that no
// partner was held. Each case returns, so one rule gets one explanation.
void writeRuleVerdict(std::ostream& out, const ExplainAnswer& answer, const ExplainRuleVerdict& verdict) {
  if (verdict.disabled) {
    out << "  " << verdict.rule.title << " names " << kindText(answer.kind) << " but is disabled, skipped\n";
    return;
  }
  out << "  " << verdict.rule.title << ":\n";
  if (!verdict.candidates.empty()) {
    for (const ExplainCandidateAnswer& candidate : verdict.candidates) writeCandidate(out, answer, candidate);
    // Here the retirement only adds to the candidates. The note is written without testing
    // inArrivalSecond, so a retired partner given beside candidates has to be one from the second
    // in which this alarm came.
    if (const auto& retired = verdict.retiredPartner) {
      out << "    csn " << retired->csn << " (" << kindText(retired->kind) << ") retired at "
          << clockTime(retired->retiredMillis) << ", " << arrivalSecondNote(*retired) << "\n";
    }
    return;
  }
  if (verdict.retiredPartner) {
    writeRetiredPartner(out, *verdict.retiredPartner);
    return;
  }
  out << "    no partner held: no alarm of kind " << joined(verdict.partnerKinds, ", ", kindText)
      << " was held while this alarm was held\n";
}

// The headline takes the first reason that applies: never correlated, then only a root in the
// rules that name it, then none. The rules' verdicts follow in every case.
void writeNotMasked(std::ostream& out, const ExplainAnswer& answer) {
  out << "  not masked";
  if (!answer.notCorrelated.empty()) {
    out << ": " << answer.notCorrelated << "\n";
  } else if (!answer.rootOnlyRules.empty()) {
    const std::string where =
        "kind " + kindText(answer.kind) + " is only ever a root in " +
        joined(answer.rootOnlyRules, ", ", [](const ExplainRuleRef& rule) { return rule.title; });
    // If no rule can mask the kind, that settles the matter and goes on the headline in brackets.
    // If another rule could, the root-only rules are a side remark on a line of their own.
    out << (answer.noRuleCanMask ? ": no rule can mask it (" + where + ")\n"
                                 : "\n  " + where + ", which cannot mask it\n");
  } else {
    out << "\n";
  }
  for (const ExplainRuleVerdict& verdict : answer.rules) writeRuleVerdict(out, answer, verdict);
}

// A discarded alarm has no level, root or correlation ID to show, so that case ends early. An
// alarm neither discarded nor handed back gets no line.
void writeHandBack(std::ostream& out, const ExplainHandBack& handBack) {
  if (handBack.discarded) {
    out << "  discarded at " << clockTime(handBack.discardedMillis) << "\n";
    return;
  }
  if (!handBack.handedBack) return;
  out << "  handed back at " << clockTime(handBack.handedBackMillis) << ", level " << handBack.levelIn;
  // An arrow appears only for a changed level: "level 3 -> 2", but "level 3" when both are 3.
  if (handBack.levelOut != handBack.levelIn) out << " -> " << handBack.levelOut;
  out << (handBack.rootId.empty() ? "" : ", root_id " + vt::printableText(handBack.rootId)) << "\n";
  out << "  correlation ID " << vt::printableText(handBack.corrId) << ", shared with "
      << (handBack.sharing.empty() ? "no other alarm" : csnList(handBack.sharing)) << "\n";
}

void writeOne(std::ostream& out, const ExplainAnswer& answer) {
  out << "csn " << answer.csn << ": kind " << kindText(answer.kind)
      << (answer.neFdn.empty() ? "" : " on " + vt::printableText(answer.neFdn)) << ", arrived at "
      << clockTime(answer.arrivedMillis) << "\n";
  for (const ExplainFiringAnswer& firing : answer.firings) writeFiring(out, answer, firing);
  // The flag decides, not whether there were firings: an alarm whose level a rule raised can have
  // firings above and still need the account of why it was not masked.
  if (!answer.maskedOrDiscarded) writeNotMasked(out, answer);
  writeHandBack(out, answer.handBack);
}

}  // namespace

void writeExplainText(std::ostream& out, const std::vector<ExplainAnswer>& answers) {
  bool first = true;
  for (const ExplainAnswer& answer : answers) {
    // Written before each answer but the first, so the output neither starts nor ends with a
    // separating blank line.
    if (!first) out << "\n";
    first = false;
    writeOne(out, answer);
  }
}

}  // namespace fmcorr
