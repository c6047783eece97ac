// Comparing two replays of the same alarms: what changes per record, each
// changed alarm classed (diff/DiffClass.h), the totals of each side and the
// rules that fire on a different number of alarms; printed as text, or laid
// out for the HTML page of `diff --report`. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "common/ReplayResults.h"
#include "diff/DiffClass.h"

namespace fmcorr {

// An input alarm as far as the comparison needs it.
struct InputAlarm {
  int kind = 1;
  int level = 0;
  std::int64_t atMillis = 0;  // arrival
  std::string alarmKind;      // "group/alarm"
  std::string ne;             // the NE's FDN
};

// One record whose outcome changed; a side without a record is null.
struct ChangedRecord {
  long csn = 0;
  RecordRole role = RecordRole::kAlarm;
  std::string what;  // "fault", "clear record", "clear added at settlement", "kind 9"
  const ResultRecord* was = nullptr;
  const ResultRecord* is = nullptr;
  std::vector<std::string> changes;               // "masked under 1 -> not masked", ...
  ChangeClass changeClass = ChangeClass::kOther;  // of this record
};

// An alarm whose records changed: they are records[first, first + count).
struct ChangedAlarm {
  long csn = 0;
  ChangeClass changeClass = ChangeClass::kOther;  // the most important of its records'
  std::string alarmKind;                          // "group/alarm", empty when not in the input
  std::string ne;
  std::size_t first = 0;
  std::size_t count = 0;
};

struct DiffTotals {
  long masked = 0;
  long discarded = 0;
  long levelChanges = 0;  // alarms handed back at another level than they came with
  long clearsAdded = 0;
};

struct RuleChange {
  long rule = 0;
  long was = 0;  // alarms it fired on
  long is = 0;
};

struct ReplayDiff {
  std::vector<ChangedRecord> changed;       // by CSN, then the alarm's own record first
  std::vector<ChangedAlarm> alarmsChanged;  // by CSN
  std::vector<std::size_t> perClass;        // changed alarms, indexed by ChangeClass
  std::size_t changedAlarms = 0;
  std::size_t alarms = 0;
  DiffTotals was, is;
  std::vector<RuleChange> rules;  // where the count differs
};

// `before` and `after` must outlive the result, which points into them.
ReplayDiff compareReplays(const std::map<long, InputAlarm>& alarms, const ReplayResults& before,
                          const ReplayResults& after);

// The count of each class first, the totals and the rules, then the changed
// alarms class by class, one line a record; with `only` given, the alarms of
// those classes alone.
void printDiff(std::ostream& out, const ReplayDiff& diff, const std::vector<ChangeClass>& only = {});

// What the diff page shows: the changed records, the most important classes
// first, at most `rows` of them and `dataBytes` of the page's data (16 MiB),
// the rest counted.
nlohmann::json diffPageData(const ReplayDiff& diff, const std::map<long, InputAlarm>& alarms,
                            const std::string& oldRules, const std::string& newRules,
                            const std::string& alarmFile, std::size_t rows = 5000,
                            std::size_t dataBytes = std::size_t{16} << 20);

}  // namespace fmcorr
