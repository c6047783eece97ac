// Checking rule-test expectations against a replay's results. Each failure
// says what was expected and what the alarm got, in the test file's terms.
#include "TestVerdict.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fmcorr {

namespace {

// Sorted because the verdict compares lists element by element: "30,,12" gives 12, 30, and the
// expected list must be in ascending order too.
std::vector<long> rootList(const std::string& text) {
  std::vector<long> roots;
  std::stringstream in(text);
  for (std::string root; std::getline(in, root, ',');) {
    if (!root.empty()) roots.push_back(std::atol(root.c_str()));
  }
  std::sort(roots.begin(), roots.end());
  return roots;
}

std::string listText(const std::vector<long>& csns) {
  std::string text = "[";
  // A text longer than the opening bracket already has an entry, so a comma is due; an empty list
  // gives "[]".
  for (long csn : csns) text += (text.size() > 1 ? ", " : "") + std::to_string(csn);
  return text + "]";
}

std::string secondsText(std::int64_t millis) {
  // The sign is handled apart from the digits, because -500 divided by 1000 is 0 and would lose
  // it; the result is "-0.5".
  const std::int64_t magnitude = std::llabs(millis);
  std::string text = (millis < 0 ? "-" : "") + std::to_string(magnitude / 1000);
  if (magnitude % 1000 != 0) {
    // Adding 1000 keeps leading zeros: a rest of 40 becomes 1040, then "040", then "04", so 1040
    // ms reads "1.04". The trimming stops in time because the rest is not zero.
    std::string part = std::to_string(1000 + magnitude % 1000).substr(1);
    while (part.back() == '0') part.pop_back();
    text += "." + part;
  }
  return text;
}

// A clock time both ways: after the first alarm and since 1970.
std::string timeText(std::int64_t millis, std::int64_t firstAtMillis) {
  const std::int64_t after = millis - firstAtMillis;
  // Only the plus is added here, as secondsText() writes the minus itself. With the first alarm at
  // 10000, 12500 gives "+2.5 (12.5)".
  return (after < 0 ? "" : "+") + secondsText(after) + " (" + secondsText(millis) + ")";
}

std::string maskText(const AlarmOutcome& outcome) {
  // Being discarded takes precedence over any roots.
  if (outcome.discarded) return "discarded";
  return outcome.roots.empty() ? "not masked" : "masked under " + listText(outcome.roots);
}

std::string yes(bool value) { return value ? "true" : "false"; }

// atMillis is the expected time already made absolute by checkCase(); it matters only for
// HandedBackAt.
std::string expectedText(const Expectation& expected, std::int64_t atMillis, std::int64_t firstAtMillis) {
  switch (expected.key) {
    case ExpectKey::MaskedUnder:
    case ExpectKey::CorrGroup:
    case ExpectKey::Rules:
      return listText(expected.csns);
    case ExpectKey::Level:
      return std::to_string(expected.number);
    case ExpectKey::HandedBackAt:
      return timeText(atMillis, firstAtMillis);
    default:
      // The keys left over, NotMasked, Discarded and ClearAdded, expect true or false.
      return yes(expected.flag);
  }
}

}  // namespace

bool ReplayOutcomes::read(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  long number = 0;
  for (std::string text; std::getline(in, text);) {
    ++number;
    // Parsing without exceptions gives a value that is not an object for bad text, so broken and
    // blank lines both end in the error below.
    const auto record = nlohmann::json::parse(text, nullptr, false);
    if (!record.is_object() || !record.contains("csn") || !record["csn"].is_number_integer()) {
      error = path + ":" + std::to_string(number) + ": not a result record";
      return false;
    }
    AlarmOutcome& outcome = outcomes_[record["csn"].get<long>()];
    // Settlement's clear record shares the fault's CSN and carries marker -2.
    if (record.value("marker", 0L) == -2) {
      // Only this flag is set, so the clear record does not overwrite the alarm's own results,
      // whichever of the two comes first.
      outcome.clearAdded = true;
      continue;
    }
    // Set for discarded records as well: it means that the alarm has a record of its own. If there
    // are several, the last one counts.
    outcome.handedBack = true;
    outcome.discarded = record.value("discarded", false);
    outcome.roots = rootList(record.value("root_id", std::string()));
    outcome.level = record.value("level", -1L);
    outcome.corrId = record.value("corr_id", std::string());
    // The two branches yield a temporary, whose life the const reference extends; a record without
    // a time counts as 0.
    const auto& at = record.contains("at") ? record["at"] : nlohmann::json(0);
    // Rounds instead of truncating, because seconds times 1000 can land just below the whole
    // millisecond and HandedBackAt compares exactly.
    outcome.atMillis = at.is_number() ? std::llround(at.get<double>() * 1000.0) : 0;
    outcome.rules.clear();
    if (record.contains("rules") && record["rules"].is_array()) {
      for (const auto& rule : record["rules"]) {
        if (rule.is_number_integer()) outcome.rules.push_back(rule.get<long>());
      }
    }
    std::sort(outcome.rules.begin(), outcome.rules.end());
    // The replay removes only immediate repeats, so 5, 7, 5 arrives here; sorting first brings
    // equal rules together and leaves 5, 7.
    outcome.rules.erase(std::unique(outcome.rules.begin(), outcome.rules.end()), outcome.rules.end());
  }
  // Groups are built after the last line, so each alarm is placed by its final correlation ID and
  // appears in one group only. Discarded alarms and those without an ID belong to none.
  for (const auto& [csn, outcome] : outcomes_) {
    if (outcome.handedBack && !outcome.discarded && !outcome.corrId.empty()) {
      groups_[outcome.corrId].push_back(csn);
    }
  }
  return true;
}

const AlarmOutcome* ReplayOutcomes::find(long csn) const {
  auto found = outcomes_.find(csn);
  // An alarm known only from its clear record counts as not found.
  return found == outcomes_.end() || !found->second.handedBack ? nullptr : &found->second;
}

std::vector<long> ReplayOutcomes::group(const std::string& corrId) const {
  auto found = groups_.find(corrId);
  return found == groups_.end() ? std::vector<long>{} : found->second;
}

// Checks each expectation on its own and returns the failures in the order of the test file's
// alarms and keys; an empty result means that the case passed.
std::vector<CaseFailure> checkCase(const TestCase& testCase, const TestInput& input,
                                   const ReplayOutcomes& results) {
  std::vector<CaseFailure> failures;
  for (const AlarmExpectations& alarm : testCase.alarms) {
    const AlarmOutcome* outcome = results.find(alarm.csn);
    for (const Expectation& expected : alarm.keys) {
      CaseFailure failure{expected.line, alarm.csn, expected.name, "", ""};
      // A relative time counts from the first alarm: 5000 with the first at 100000 means 105000.
      const std::int64_t at = expected.millis + (expected.relative ? input.firstAtMillis : 0);
      failure.expected = expectedText(expected, at, input.firstAtMillis);
      // Without a record every expectation fails, including one that the alarm be discarded, since
      // that too leaves a record.
      if (!outcome) {
        failure.got = "no record (never handed back nor discarded)";
        failures.push_back(std::move(failure));
        continue;
      }
      const AlarmOutcome& got = *outcome;
      bool met = false;
      switch (expected.key) {
        case ExpectKey::MaskedUnder:
          // The lists must match completely; one root too many or too few fails, and so does a
          // discarded alarm.
          met = !got.discarded && got.roots == expected.csns;
          failure.got = got.discarded || got.roots.empty() ? maskText(got) : listText(got.roots);
          break;
        case ExpectKey::NotMasked:
          // With the flag false this demands that the alarm is masked, under whatever root.
          met = !got.discarded && got.roots.empty() == expected.flag;
          failure.got = got.discarded ? "discarded" : yes(got.roots.empty()) + " (" + maskText(got) + ")";
          break;
        case ExpectKey::Discarded:
          met = got.discarded == expected.flag;
          failure.got = got.discarded ? "true" : "false (handed back " + maskText(got) + ")";
          break;
        case ExpectKey::Level:
          met = !got.discarded && got.level == expected.number;
          failure.got = got.discarded ? "discarded" : std::to_string(got.level);
          break;
        case ExpectKey::CorrGroup: {
          // The group includes the alarm itself, so the expected list must name it too.
          const std::vector<long> group = results.group(got.corrId);
          met = !got.discarded && group == expected.csns;
          failure.got = got.discarded        ? "discarded"
                        : got.corrId.empty() ? "no correlation ID"
                                             : listText(group) + " (" + got.corrId + ")";
          break;
        }
        case ExpectKey::HandedBackAt:
          // Compared to the exact millisecond; a discarded alarm fails even if the time matches,
          // and the text says why.
          met = !got.discarded && got.atMillis == at;
          failure.got = (got.discarded ? "discarded at " : "") + timeText(got.atMillis, input.firstAtMillis);
          break;
        case ExpectKey::Rules:
          // Discarded alarms are not excluded here, as their records list the rules that fired on
          // them too.
          met = got.rules == expected.csns;
          failure.got = listText(got.rules);
          break;
        case ExpectKey::ClearAdded:
          met = got.clearAdded == expected.flag;
          failure.got = yes(got.clearAdded);
          break;
      }
      // The texts are filled in for each key, but only an unmet expectation is kept; moving is
      // fine because failure is not used again.
      if (!met) failures.push_back(std::move(failure));
    }
  }
  return failures;
}

}  // namespace fmcorr
