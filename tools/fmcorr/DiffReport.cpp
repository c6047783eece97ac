// The diff's report. An alarm's records are compared one by one: its own
// record (or its discarded line) and the clear record settlement may add
// after it, so a change on the fault is not hidden behind its clear.
#include "DiffReport.h"

#include <cstdlib>
#include <iomanip>
#include <set>
#include <string>
#include <vector>

namespace fmcorr {

namespace {

// The kind comes from the input where the alarm is known there, else from `record`, which may be
// null, else it is 0. A CSN 7 of kind 1 gives "csn 7 (fault)".
std::string label(long csn, RecordRole role, const std::map<long, InputAlarm>& alarms,
                  const ResultRecord* record) {
  std::string what = "clear added at settlement";
  if (role == RecordRole::kAlarm) {
    auto input = alarms.find(csn);
    const int kind = input != alarms.end() ? input->second.kind : record ? record->kind : 0;
    what = kind == 1 ? "fault" : kind == 2 ? "clear record" : "kind " + std::to_string(kind);
  }
  return "csn " + std::to_string(csn) + " (" + what + ")";
}

// A null record means that the replay has none for this CSN and role. What that says depends on
// the role: no clear was added, or the alarm was not handed back.
std::string outcome(RecordRole role, const ResultRecord* record) {
  if (role == RecordRole::kClearAdded) return record ? "added" : "not added";
  if (!record) return "not handed back";
  if (record->discarded) return "discarded";
  return record->roots.empty() ? "not masked" : "masked under " + record->roots;
}

// What changed between two versions of one record, in "was -> is" parts.
std::vector<std::string> changes(long csn, RecordRole role, const std::map<long, InputAlarm>& alarms,
                                 const ResultRecord* was, const ResultRecord* is) {
  std::vector<std::string> parts;
  const std::string before = outcome(role, was), after = outcome(role, is);
  if (before != after) parts.push_back(before + " -> " + after);
  // Level, time and correlation ID are compared only between two records that were handed back.
  // With one side absent or discarded, the outcome part above already tells the change.
  if (!was || !is || was->discarded || is->discarded) return parts;
  if (was->level != is->level) {
    parts.push_back("level " + std::to_string(was->level) + " -> " + std::to_string(is->level));
  }
  if (was->atMillis != is->atMillis) {
    // A period counts from arrival: the wait is what a rule author set.
    auto input = alarms.find(csn);
    // Arrival at 10000 ms and hand-backs at 12000 and 15000 show as waits of 2000 and 5000 ms,
    // given in seconds. An alarm not in the input has no arrival to count from, so its clock times
    // are shown.
    if (input != alarms.end()) {
      parts.push_back("handed back " + millisAsSeconds(was->atMillis - input->second.atMillis) +
                      " s after arrival -> " + millisAsSeconds(is->atMillis - input->second.atMillis) +
                      " s after arrival");
    } else {
      parts.push_back("handed back at " + millisAsSeconds(was->atMillis) + " -> " + millisAsSeconds(is->atMillis));
    }
  }
  if (was->corrId != is->corrId) parts.push_back("correlation ID " + was->corrId + " -> " + is->corrId);
  return parts;
}

struct Totals {
  long masked = 0;
  long discarded = 0;
  long levelChanges = 0;  // alarms handed back at another level than they came with
  long clearsAdded = 0;
};

// Each record falls in one of three groups: added clear, discarded, or handed back. Only the last
// can count as masked or as a level change, so a discarded alarm with roots is not in `masked`.
Totals totals(const std::map<long, InputAlarm>& alarms, const ReplayResults& results) {
  Totals sum;
  for (const auto& [key, record] : results.records) {
    if (key.second == RecordRole::kClearAdded) {
      ++sum.clearsAdded;
    } else if (record.discarded) {
      ++sum.discarded;
    } else {
      if (!record.roots.empty()) ++sum.masked;
      auto input = alarms.find(key.first);
      // The level is compared with the input's, not with the other replay's; an alarm missing from
      // the input is not counted.
      if (input != alarms.end() && input->second.level != record.level) ++sum.levelChanges;
    }
  }
  return sum;
}

// An alarm counts once for a rule, over all its records.
std::map<long, long> alarmsPerRule(const ReplayResults& results) {
  std::map<long, std::set<long>> rulesByCsn;
  for (const auto& [key, record] : results.records) {
    // The set drops repeats: a rule that fired on both the fault and its added clear counts once
    // for that CSN.
    rulesByCsn[key.first].insert(record.rules.begin(), record.rules.end());
  }
  std::map<long, long> count;
  for (const auto& alarm : rulesByCsn) {
    for (long rule : alarm.second) ++count[rule];
  }
  return count;
}

void total(std::ostream& out, const char* name, long before, long after) {
  // setw holds for the next item only, but left stays in force, so right is put back for the
  // numbers that callers print later.
  out << std::left << std::setw(21) << name << std::right << before << " -> " << after << "\n";
}

}  // namespace

void printDiff(std::ostream& out, const std::map<long, InputAlarm>& alarms, const ReplayResults& before,
               const ReplayResults& after) {
  // The keys of both sides, so a record found in one replay only is still compared. They sort by
  // CSN, then role, which puts an alarm's own line before its added clear's.
  std::set<std::pair<long, RecordRole>> keys;
  for (const auto& record : before.records) keys.insert(record.first);
  for (const auto& record : after.records) keys.insert(record.first);
  std::set<long> changed, seen;
  for (const auto& key : keys) {
    seen.insert(key.first);
    auto was = before.records.find(key), is = after.records.find(key);
    const ResultRecord* wasRecord = was == before.records.end() ? nullptr : &was->second;
    const ResultRecord* isRecord = is == after.records.end() ? nullptr : &is->second;
    const std::vector<std::string> parts = changes(key.first, key.second, alarms, wasRecord, isRecord);
    if (parts.empty()) continue;
    // Kept by CSN: a fault and its clear that both change print two lines but count as one alarm.
    changed.insert(key.first);
    // One of the two pointers is set, since the key came from one of the two maps.
    out << label(key.first, key.second, alarms, wasRecord ? wasRecord : isRecord) << ": ";
    for (std::size_t i = 0; i < parts.size(); ++i) out << (i ? "; " : "") << parts[i];
    out << "\n";
  }
  // Input alarms that neither replay handed back still belong in the "of" count.
  for (const auto& alarm : alarms) seen.insert(alarm.first);
  out << changed.size() << " of " << seen.size() << " alarms change\n";

  const Totals was = totals(alarms, before), is = totals(alarms, after);
  total(out, "masked", was.masked, is.masked);
  total(out, "discarded", was.discarded, is.discarded);
  total(out, "level changes", was.levelChanges, is.levelChanges);
  total(out, "clear records added", was.clearsAdded, is.clearsAdded);

  // Counted from the records' rule lists: alarms a rule fired on, not firings.
  std::map<long, long> ruleWas = alarmsPerRule(before), ruleIs = alarmsPerRule(after);
  std::set<long> rules;
  for (const auto& rule : ruleWas) rules.insert(rule.first);
  for (const auto& rule : ruleIs) rules.insert(rule.first);
  std::vector<long> differ;
  for (long rule : rules) {
    // Indexing adds a 0 for a rule that one side lacks, which is why the two maps are not const. A
    // rule on 3 alarms before and absent after shows as 3 -> 0.
    if (ruleWas[rule] != ruleIs[rule]) differ.push_back(rule);
  }
  if (differ.empty()) {
    out << "every rule fires on as many alarms as before\n";
    return;
  }
  out << "alarms each rule fired on, where it differs:\n";
  for (long rule : differ) {
    out << "  rule " << std::setw(6) << rule << "  " << ruleWas[rule] << " -> " << ruleIs[rule] << "\n";
  }
}

}  // namespace fmcorr
