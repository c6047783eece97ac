// Checking rule-test expectations against a replay's results. Each failure
// says what was expected and what the alarm got, in the test file's terms.
#include "ruletest/TestVerdict.h"

#include <cstdlib>

namespace fmcorr {

namespace {

// The size is above 1 once something follows the bracket, which decides the comma: 3 and 7 give
// "[3, 7]", no CSNs give "[]".
std::string listText(const std::vector<long>& csns) {
  std::string text = "[";
  for (long csn : csns) text += (text.size() > 1 ? ", " : "") + std::to_string(csn);
  return text + "]";
}

// A clock time both ways: after the first alarm and since 1970.
std::string timeText(std::int64_t millis, std::int64_t firstAtMillis) {
  // Only the plus is added here, for zero and later times; an arrival before the first alarm gets
  // none.
  const std::int64_t after = millis - firstAtMillis;
  return (after < 0 ? "" : "+") + millisAsSeconds(after) + " (" + millisAsSeconds(millis) + ")";
}

std::string maskText(const ResultRecord& outcome) {
  // Discarding is tested first, so the roots of a discarded alarm are not shown.
  if (outcome.discarded) return "discarded";
  return outcome.rootCsns.empty() ? "not masked" : "masked under " + listText(outcome.rootCsns);
}

std::string yes(bool value) { return value ? "true" : "false"; }

// atMillis is the time already resolved to one since 1970 and matters for HandedBackAt only. The
// default covers the three true/false keys.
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
      return yes(expected.flag);
  }
}

}  // namespace

std::vector<CaseFailure> checkCase(const TestCase& testCase, const TestInput& input,
                                   const ReplayResults& results) {
  std::vector<CaseFailure> failures;
  for (const AlarmExpectations& alarm : testCase.alarms) {
    const ResultRecord* outcome = results.find(alarm.csn);
    for (const Expectation& expected : alarm.keys) {
      CaseFailure failure{expected.line, alarm.csn, expected.name, "", ""};
      // A relative time becomes absolute here: an offset of 2000 with the first arrival at 1000000
      // gives 1002000.
      const std::int64_t at = expected.millis + (expected.relative ? input.firstAtMillis : 0);
      failure.expected = expectedText(expected, at, input.firstAtMillis);
      // Without a record every key fails, even one expecting false, such as "discarded: false".
      if (!outcome) {
        failure.got = "no record (never handed back nor discarded)";
        failures.push_back(std::move(failure));
        continue;
      }
      const ResultRecord& got = *outcome;
      bool met = false;
      switch (expected.key) {
        case ExpectKey::MaskedUnder:
          // The lists must be equal, so a root too many fails just like a missing one.
          met = !got.discarded && got.rootCsns == expected.csns;
          failure.got = got.discarded || got.rootCsns.empty() ? maskText(got) : listText(got.rootCsns);
          break;
        case ExpectKey::NotMasked:
          // "not_masked: false" asks for an alarm that is masked. A discarded alarm meets neither
          // true nor false.
          met = !got.discarded && got.rootCsns.empty() == expected.flag;
          failure.got = got.discarded ? "discarded" : yes(got.rootCsns.empty()) + " (" + maskText(got) + ")";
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
          // The whole group under the alarm's correlation ID is compared, which is why
          // readExpectation adds the alarm itself to the expected CSNs.
          const std::vector<long> group = results.correlationGroup(got.corrId);
          met = !got.discarded && group == expected.csns;
          failure.got = got.discarded        ? "discarded"
                        : got.corrId.empty() ? "no correlation ID"
                                             : listText(group) + " (" + got.corrId + ")";
          break;
        }
        case ExpectKey::HandedBackAt:
          // The time must match to the millisecond; there is no tolerance. A discarded alarm fails
          // even at the right time, and the text says so.
          met = !got.discarded && got.atMillis == at;
          failure.got = (got.discarded ? "discarded at " : "") + timeText(got.atMillis, input.firstAtMillis);
          break;
        case ExpectKey::Rules:
          // Rules are compared for discarded alarms as well, unlike masks, level and group.
          met = got.rules == expected.csns;
          failure.got = listText(got.rules);
          break;
        case ExpectKey::ClearAdded: {
          // The added clear is a record of its own under the same CSN, so it is looked up by its
          // role and not read from the alarm's outcome.
          const bool clearAdded = results.find(alarm.csn, RecordRole::kClearAdded) != nullptr;
          met = clearAdded == expected.flag;
          failure.got = yes(clearAdded);
          break;
        }
      }
      if (!met) failures.push_back(std::move(failure));
    }
  }
  return failures;
}

}  // namespace fmcorr
