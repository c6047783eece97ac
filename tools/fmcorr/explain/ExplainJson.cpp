// Writing explain's answers as JSON.
#include <nlohmann/json.hpp>

#include "explain/ExplainReport.h"
#include "explain/ExplainVerdicts.h"

namespace fmcorr {

using namespace Korvufm;
using Json = nlohmann::ordered_json;

namespace {

Json seconds(std::int64_t millis) {
  if (millis % 1000 == 0) return millis / 1000;
  return static_cast<double>(millis) / 1000.0;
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

void printExplainJson(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns) {
  Json all = Json::array();
  for (long csn : csns) all.push_back(oneJson(recorder, recorder.target(csn)));
  out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace fmcorr
