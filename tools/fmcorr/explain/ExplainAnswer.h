// `explain`'s answer for one named alarm: every verdict on it, derived once
// from what the recorder kept (see ExplainAnswerBuilder.h), for the text and
// JSON writers to render. Plain values that any thread may read once built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/CorrelateRule.h"

namespace fmcorr {

// A rule as the answer names it.
struct ExplainRuleRef {
  long id = 0;
  int line = 0;  // of the rule in the rule file; 0 when the file has no such rule
  // "rule 10 'A' (rules.xml:2)", or "rule 10" when the file has no such
  // rule; outside text already escaped.
  std::string title;
};

// A test the engine ran, and the condition of the rule file it came from.
struct ExplainTest {
  long condition = 0;     // the condition's number in its rule, from 1; 0: an object's kind test
  int conditionLine = 0;  // of the condition in the rule file; 0 when not found
  std::string words;      // the condition in the file's words: "object 1 nefdn eq object 2"
  std::string text;       // the test as the rule text writes it
  std::string op;
  std::string lhs;
  std::string rhs;
  std::string values;  // the engine's values: "0 != 0; b.lOccurUtc = 1767225590"
  bool holds = false;
};

// A fact of a firing or of a tuple the rule was tried on.
struct ExplainFact {
  long object = 0;  // its object number in the rule
  long csn = 0;
  Korvufm::AlarmInfo_t kind;
  // When its wait had ended, if that was before the firing and it was still
  // held (its engine's clock had not moved past it); -1 otherwise.
  std::int64_t waitEndedMillis = -1;
};

// One firing of a rule on the named alarm and what it did to it.
struct ExplainFiringAnswer {
  ExplainRuleRef rule;
  std::int64_t atMillis = 0;
  long object = 0;  // the named alarm's object in the rule
  // In words: "masked under 1", "its level raised one step", "this alarm is
  // a root: 4 masked under it", "no action of the rule on it".
  std::vector<std::string> effects;
  bool acted = false;  // an action of the rule changed this alarm
  std::vector<ExplainFact> facts;
  std::vector<ExplainTest> conditions;  // the tests of the rule's conditions, as the engine ran them
};

// The furthest a rule got with one partner of the named alarm, or with the
// alarm on its own.
struct ExplainCandidateAnswer {
  long partner = 0;  // 0: the alarm on its own
  Korvufm::AlarmInfo_t partnerKind;
  std::vector<ExplainFact> facts;  // the tuple tried
  bool evaluated = true;           // false: the engine could not evaluate it, for `error`
  std::string error;
  bool holds = false;                       // every condition held
  std::optional<ExplainTest> failed;        // the test that failed
  std::map<long, std::string> fieldValues;  // object -> its value of the failed condition's field
  std::size_t triedOnly = 0;                // 0: every tuple was tried; else only this many were
};

// The partner that retired before the named alarm came.
struct ExplainRetiredPartner {
  long csn = 0;
  Korvufm::AlarmInfo_t kind;
  std::int64_t retiredMillis = 0;
  long period = 0;      // how long its kind waits: its longest period
  long periodRule = 0;  // the rule that period comes from
  // It retired in the second in which the named alarm came: whether they
  // met was decided by when its engine's clock moved in that second.
  bool inArrivalSecond = false;
};

// A rule naming the alarm's kind: disabled, or one that could have masked
// it and did not, with why.
struct ExplainRuleVerdict {
  ExplainRuleRef rule;
  bool disabled = false;
  std::vector<ExplainCandidateAnswer> candidates;  // empty: no partner was held with it
  // When no partner was held, or one retired in the second the alarm came.
  std::optional<ExplainRetiredPartner> retiredPartner;
  // When no partner was held and none retired: the kinds of which none was
  // held, the rule's other kinds (the alarm's own when all are of its kind).
  std::vector<Korvufm::AlarmInfo_t> partnerKinds;
};

// What became of the alarm's own record.
struct ExplainHandBack {
  bool discarded = false;
  std::int64_t discardedMillis = 0;
  bool handedBack = false;
  std::int64_t handedBackMillis = 0;
  int levelIn = 0;
  int levelOut = 0;
  std::string rootId;
  std::string corrId;
  std::set<long> sharing;  // alarms whose correlation ID shares a group with this one's
};

struct ExplainAnswer {
  enum class Outcome { kMasked, kNotMasked, kDiscarded };

  long csn = 0;
  Korvufm::AlarmInfo_t kind;
  std::string neFdn;
  std::int64_t arrivedMillis = 0;
  std::string rulesPath;  // the rule file, as named on the command line

  std::vector<ExplainFiringAnswer> firings;
  bool maskedOrDiscarded = false;  // by one of the firings
  std::vector<long> maskedUnder;   // the roots of the firings that masked it
  // Discarded when handed back so; masked when a firing masked it under a root.
  Outcome outcome = Outcome::kNotMasked;

  // Why it never met a rule at all; empty when it was held.
  std::string notCorrelated;
  long engineFull = -1;  // its engine's facts when it came at the ceiling; -1 not
  // The enabled rules naming its kind in which no action can mask or discard it.
  std::vector<ExplainRuleRef> rootOnlyRules;
  bool noRuleCanMask = false;  // no enabled rule naming its kind can mask it
  // In the rule file's order: the disabled rules naming its kind and, when
  // nothing masked or discarded it, the enabled ones that could have.
  std::vector<ExplainRuleVerdict> rules;

  ExplainHandBack handBack;
};

}  // namespace fmcorr
