// Writing explain's answers as JSON.
#include "explain/ExplainJson.h"

#include <nlohmann/json.hpp>

namespace fmcorr {

using Json = nlohmann::ordered_json;

namespace {

// Whole seconds stay integers and others become fractions: 5000 gives 5, 5250 gives 5.25. A reader
// must accept both number types.
Json seconds(std::int64_t millis) {
  if (millis % 1000 == 0) return millis / 1000;
  return static_cast<double>(millis) / 1000.0;
}

Json testJson(const ExplainTest& test) {
  Json json;
  // For an object's kind test "condition" is null and the keys "line" and "words" are absent, not
  // empty.
  if (test.condition != 0) {
    json["condition"] = test.condition;
    json["line"] = test.conditionLine;
    json["words"] = test.words;
  } else {
    json["condition"] = nullptr;
  }
  json["test"] = test.text;
  json["op"] = test.op;
  json["lhs"] = test.lhs;
  json["rhs"] = test.rhs;
  json["values"] = test.values;
  json["holds"] = test.holds;
  return json;
}

Json firingJson(const ExplainFiringAnswer& firing) {
  Json json;
  json["rule"] = firing.rule.id;
  json["line"] = firing.rule.line;
  json["at"] = seconds(firing.atMillis);
  json["object"] = firing.object;
  json["effects"] = firing.effects;
  Json facts = Json::array();
  for (const ExplainFact& fact : firing.facts) {
    Json bound = {{"object", fact.object}, {"csn", fact.csn}};
    // Written only for a fact whose wait had ended before the firing; a missing key stands for the
    // -1 of the answer.
    if (fact.waitEndedMillis >= 0) bound["wait_ended"] = seconds(fact.waitEndedMillis);
    facts.push_back(bound);
  }
  json["facts"] = facts;
  Json conditions = Json::array();
  for (const ExplainTest& test : firing.conditions) conditions.push_back(testJson(test));
  json["conditions"] = conditions;
  return json;
}

Json candidateJson(const ExplainCandidateAnswer& candidate) {
  Json json;
  // Both branches are wrapped in Json because the conditional operator needs one common type for a
  // number and null.
  json["csn"] =
      candidate.partner != 0 ? Json(candidate.partner) : Json(nullptr);  // null: the alarm on its own
  json["holds"] = candidate.holds;
  json["failed"] = candidate.failed ? testJson(*candidate.failed) : Json(nullptr);
  Json values = Json::object();
  // JSON keys must be strings, so object numbers are converted. The map is walked in numeric order
  // and ordered_json keeps it, so "2" comes before "10".
  for (const auto& value : candidate.fieldValues) values[std::to_string(value.first)] = value.second;
  json["field_values"] = values;
  json["capped"] = candidate.triedOnly != 0;
  return json;
}

Json ruleVerdictJson(const ExplainRuleVerdict& verdict) {
  Json json;
  json["rule"] = verdict.rule.id;
  json["line"] = verdict.rule.line;
  Json candidates = Json::array();
  for (const ExplainCandidateAnswer& candidate : verdict.candidates)
    candidates.push_back(candidateJson(candidate));
  json["candidates"] = candidates;
  // Without a retired partner the key is left out altogether, unlike "failed" of a candidate,
  // which is written as null.
  if (const auto& retired = verdict.retiredPartner) {
    json["retired_partner"] = {{"csn", retired->csn},
                               {"retired_at", seconds(retired->retiredMillis)},
                               {"period", retired->period},
                               {"period_rule", retired->periodRule},
                               {"in_arrival_second", retired->inArrivalSecond}};
  }
  // A try of the alarm on its own is also a candidate, so this is true only when the rule has no
  // candidate of either sort.
  json["no_partner"] = verdict.candidates.empty();
  return json;
}

const char* outcomeText(ExplainAnswer::Outcome outcome) {
  switch (outcome) {
    case ExplainAnswer::Outcome::kMasked:
      return "masked";
    case ExplainAnswer::Outcome::kDiscarded:
      return "discarded";
    // Leaves the switch for the return below, which also gives any value outside the enumeration a
    // text.
    case ExplainAnswer::Outcome::kNotMasked:
      break;
  }
  return "not masked";
}

// The keys appear in the order they are assigned here, since ordered_json keeps insertion order;
// moving a line changes the output.
Json answerJson(const ExplainAnswer& answer) {
  Json json;
  json["csn"] = answer.csn;
  json["group"] = answer.kind.groupId;
  json["alarm"] = answer.kind.alarmId;
  json["arrived"] = seconds(answer.arrivedMillis);
  json["outcome"] = outcomeText(answer.outcome);
  json["masked_under"] = answer.maskedUnder;
  Json firings = Json::array();
  for (const ExplainFiringAnswer& firing : answer.firings) firings.push_back(firingJson(firing));
  json["firings"] = firings;
  Json notMasked = Json::array();
  Json disabled = Json::array();
  // One list of verdicts feeds two keys: disabled rules give just their id, the others a full
  // object under "not_masked". Both keep the order of the rule file.
  for (const ExplainRuleVerdict& verdict : answer.rules) {
    if (verdict.disabled) {
      disabled.push_back(verdict.rule.id);
    } else {
      notMasked.push_back(ruleVerdictJson(verdict));
    }
  }
  json["not_masked"] = notMasked;
  Json rootOnly = Json::array();  // rules that cannot mask it
  for (const ExplainRuleRef& rule : answer.rootOnlyRules) rootOnly.push_back(rule.id);
  json["root_only_rules"] = rootOnly;
  json["not_correlated"] = answer.notCorrelated.empty() ? Json(nullptr) : Json(answer.notCorrelated);
  // 0 is a valid count of facts, so only a negative value becomes null.
  json["engine_full"] = answer.engineFull >= 0 ? Json(answer.engineFull) : Json(nullptr);
  json["disabled_rules"] = disabled;
  const ExplainHandBack& handBack = answer.handBack;
  json["discarded"] = handBack.discarded;
  // The time, levels and correlation ID mean something only for a record that was handed back, so
  // for others these keys are absent and a reader must test for them.
  if (handBack.handedBack) {
    json["handed_back_at"] = seconds(handBack.handedBackMillis);
    json["level"] = handBack.levelOut;
    json["level_in"] = handBack.levelIn;
    json["corr_id"] = handBack.corrId;
    json["shared_with"] = handBack.sharing;
  }
  return json;
}

}  // namespace

void writeExplainJson(std::ostream& out, const std::vector<ExplainAnswer>& answers) {
  Json all = Json::array();
  for (const ExplainAnswer& answer : answers) all.push_back(answerJson(answer));
  // Names and values can carry bytes that are not valid UTF-8, on which dump would throw by
  // default; the replace handler writes the replacement character instead, so one bad string does
  // not lose the whole answer. With no answers the output is "[]".
  out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace fmcorr
