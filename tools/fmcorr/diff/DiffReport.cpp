// The diff's report. An alarm's records are compared one by one: its own
// record (or its discarded line) and the clear record settlement may add
// after it, so a change on the fault is not hidden behind its clear.
#include "diff/DiffReport.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <set>

#include "report/ReportHtml.h"
#include "rules/RuleLint.h"
#include "vtengine/VtText.h"

namespace fmcorr {

namespace {

using Json = nlohmann::json;

// The input's kind is preferred and the record's own is used only for a CSN the input lacks; with
// neither, the text is "kind 0".
std::string recordKind(long csn, RecordRole role, const std::map<long, InputAlarm>& alarms,
                       const ResultRecord* record) {
  if (role == RecordRole::kClearAdded) return "clear added at settlement";
  auto input = alarms.find(csn);
  const int kind = input != alarms.end() ? input->second.kind : record ? record->kind : 0;
  return kind == 1 ? "fault" : kind == 2 ? "clear record" : "kind " + std::to_string(kind);
}

// The text doubles as the value changes() compares, so the roots are part of it: going from root A
// to root B reads "masked under A -> masked under B".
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
  // Two discarded records thus yield an empty list, even when their times differ, and count as
  // unchanged.
  if (!was || !is || was->discarded || is->discarded) return parts;
  if (was->level != is->level) {
    parts.push_back("level " + std::to_string(was->level) + " -> " + std::to_string(is->level));
  }
  if (was->atMillis != is->atMillis) {
    // A period counts from arrival: the wait is what a rule author set.
    auto input = alarms.find(csn);
    // With an arrival at 1000 ms and hand-backs at 6000 and 11000 ms, the waits shown are those of
    // 5000 and 10000 ms. Without the input alarm there is no arrival to subtract, so the plain
    // times are shown.
    if (input != alarms.end()) {
      parts.push_back("handed back " + millisAsSeconds(was->atMillis - input->second.atMillis) +
                      " s after arrival -> " + millisAsSeconds(is->atMillis - input->second.atMillis) +
                      " s after arrival");
    } else {
      parts.push_back("handed back at " + millisAsSeconds(was->atMillis) + " -> " +
                      millisAsSeconds(is->atMillis));
    }
  }
  if (was->corrId != is->corrId) parts.push_back("correlation ID " + was->corrId + " -> " + is->corrId);
  return parts;
}

// Sums up one replay by itself, whether or not its records differ from the other's. Each record
// goes to one branch, so a discarded record is never also counted as masked.
DiffTotals totals(const std::map<long, InputAlarm>& alarms, const ReplayResults& results) {
  DiffTotals sum;
  for (const auto& [key, record] : results.records) {
    if (key.second == RecordRole::kClearAdded) {
      ++sum.clearsAdded;
    } else if (record.discarded) {
      ++sum.discarded;
    } else {
      if (!record.roots.empty()) ++sum.masked;
      auto input = alarms.find(key.first);
      // Measured against the level the alarm arrived with, not against the other replay; a record
      // whose CSN is not in the input cannot be counted.
      if (input != alarms.end() && input->second.level != record.level) ++sum.levelChanges;
    }
  }
  return sum;
}

// An alarm counts once for a rule, over all its records.
std::map<long, long> alarmsPerRule(const ReplayResults& results) {
  // The set removes repeats: if rule 7 is listed on an alarm's own record and again on its added
  // clear, the alarm adds 1 to rule 7, not 2.
  std::map<long, std::set<long>> rulesByCsn;
  for (const auto& [key, record] : results.records) {
    rulesByCsn[key.first].insert(record.rules.begin(), record.rules.end());
  }
  std::map<long, long> count;
  for (const auto& alarm : rulesByCsn) {
    for (long rule : alarm.second) ++count[rule];
  }
  return count;
}

void total(std::ostream& out, const char* name, long before, long after) {
  // The longest name, "clear records added", has 19 letters, so two blanks remain before its
  // numbers.
  out << std::left << std::setw(21) << name << std::right << before << " -> " << after << "\n";
}

// One side of a changed record as the page shows it.
Json side(const ChangedRecord& change, const ResultRecord* record, const std::map<long, InputAlarm>& alarms) {
  // The members present depend on the outcome: a missing record has the outcome alone, a discarded
  // one also its rules, and a handed-back one its level and correlation ID too, with the wait only
  // if the arrival is known.
  if (!record) return {{"outcome", outcome(change.role, record)}};
  Json shown = {{"outcome", outcome(change.role, record)}, {"rules", record->rules}};
  if (record->discarded) return shown;
  shown["level"] = record->level;
  shown["corrId"] = record->corrId;
  auto input = alarms.find(change.csn);
  if (input != alarms.end()) shown["after"] = millisAsSeconds(record->atMillis - input->second.atMillis);
  return shown;
}

}  // namespace

// Walks all record keys of both replays in CSN order, keeps the records that differ and groups
// them by alarm. The kept records point into `before` and `after`, so both must outlive the
// returned diff; diffPageData reads through those pointers.
ReplayDiff compareReplays(const std::map<long, InputAlarm>& alarms, const ReplayResults& before,
                          const ReplayResults& after) {
  ReplayDiff diff;
  // The union of both key sets, so a record written by one replay only is still compared, against
  // null.
  std::set<std::pair<long, RecordRole>> keys;
  for (const auto& record : before.records) keys.insert(record.first);
  for (const auto& record : after.records) keys.insert(record.first);
  std::set<long> seen;
  for (const auto& key : keys) {
    // Noted before unchanged records are skipped, since `seen` becomes the count of all alarms
    // rather than of the changed ones.
    seen.insert(key.first);
    auto was = before.records.find(key), is = after.records.find(key);
    ChangedRecord change;
    change.csn = key.first;
    change.role = key.second;
    change.was = was == before.records.end() ? nullptr : &was->second;
    change.is = is == after.records.end() ? nullptr : &is->second;
    change.changes = changes(key.first, key.second, alarms, change.was, change.is);
    // Unchanged records stop here, which keeps classifyRecord's condition that it is given only
    // records that differ.
    if (change.changes.empty()) continue;
    change.what = recordKind(key.first, key.second, alarms, change.was ? change.was : change.is);
    change.changeClass = classifyRecord(change.role, change.was, change.is);
    // Records come by CSN: an alarm's records are next to each other.
    if (diff.alarmsChanged.empty() || diff.alarmsChanged.back().csn != change.csn) {
      ChangedAlarm alarm;
      alarm.csn = change.csn;
      alarm.changeClass = change.changeClass;
      // The index the record will get when it is appended below. Together with `count` it marks
      // the alarm's run in diff.changed, so nothing may be put between the records of one alarm.
      alarm.first = diff.changed.size();
      auto input = alarms.find(change.csn);
      if (input != alarms.end()) {
        alarm.alarmKind = input->second.alarmKind;
        alarm.ne = input->second.ne;
      }
      diff.alarmsChanged.push_back(alarm);
    }
    ChangedAlarm& alarm = diff.alarmsChanged.back();
    // The smaller enum value is the more important class. An alarm whose own record changed only
    // in time (kTiming) and whose clear is new (kClearAdded) ends as kClearAdded.
    alarm.changeClass = std::min(alarm.changeClass, change.changeClass);
    ++alarm.count;
    diff.changed.push_back(std::move(change));
  }
  // One slot per class, zeros included, because the printed table and the page look up every
  // class.
  diff.perClass.assign(changeClasses().size(), 0);
  for (const ChangedAlarm& alarm : diff.alarmsChanged)
    ++diff.perClass[static_cast<std::size_t>(alarm.changeClass)];
  // Adds the input alarms that neither replay wrote a record for: with inputs 1, 2, 3 and records
  // for 2, 3, 4, the total is 4.
  for (const auto& alarm : alarms) seen.insert(alarm.first);
  diff.changedAlarms = diff.alarmsChanged.size();
  diff.alarms = seen.size();
  diff.was = totals(alarms, before);
  diff.is = totals(alarms, after);

  // Counted from the records' rule lists: alarms a rule fired on, not firings.
  std::map<long, long> ruleWas = alarmsPerRule(before), ruleIs = alarmsPerRule(after);
  std::set<long> rules;
  for (const auto& rule : ruleWas) rules.insert(rule.first);
  for (const auto& rule : ruleIs) rules.insert(rule.first);
  for (long rule : rules) {
    // A rule absent from one side reads as 0 through the map's operator[], so a rule that fired in
    // one replay only is listed too, for example as 0 -> 12.
    if (ruleWas[rule] != ruleIs[rule]) diff.rules.push_back({rule, ruleWas[rule], ruleIs[rule]});
  }
  return diff;
}

// `only` narrows just the listings at the end; the counts by class, the totals and the rule
// changes always cover the whole comparison.
void printDiff(std::ostream& out, const ReplayDiff& diff, const std::vector<ChangeClass>& only) {
  out << diff.changedAlarms << " of " << counted(diff.alarms, "alarm")
      << (diff.changedAlarms == 1 ? " changes\n" : " change\n");
  out << "by class (each alarm under the first that applies; --only CLASS lists one):\n";
  for (const ChangeClassInfo& info : changeClasses()) {
    out << "  " << std::left << std::setw(18) << info.word << std::setw(48) << info.title << std::right
        << std::setw(8) << diff.perClass[static_cast<std::size_t>(info.changeClass)] << "\n";
  }
  total(out, "masked", diff.was.masked, diff.is.masked);
  total(out, "discarded", diff.was.discarded, diff.is.discarded);
  total(out, "level changes", diff.was.levelChanges, diff.is.levelChanges);
  total(out, "clear records added", diff.was.clearsAdded, diff.is.clearsAdded);
  if (diff.rules.empty()) {
    out << "every rule fires on as many alarms as before\n";
  } else {
    out << "alarms each rule fired on, where it differs:\n";
    for (const RuleChange& rule : diff.rules) {
      out << "  rule " << std::setw(6) << rule.rule << "  " << rule.was << " -> " << rule.is << "\n";
    }
  }
  for (const ChangeClassInfo& info : changeClasses()) {
    const std::size_t count = diff.perClass[static_cast<std::size_t>(info.changeClass)];
    if (count == 0) continue;
    if (!only.empty() && std::find(only.begin(), only.end(), info.changeClass) == only.end()) continue;
    out << "\n" << info.word << ": " << info.title << " (" << counted(count, "alarm") << ")\n";
    for (const ChangedAlarm& alarm : diff.alarmsChanged) {
      // The alarm's class is tested, not the record's, so all changed records of an alarm are
      // printed together under one heading, including those that alone would fall in a lesser
      // class.
      if (alarm.changeClass != info.changeClass) continue;
      for (std::size_t i = alarm.first; i < alarm.first + alarm.count; ++i) {
        const ChangedRecord& change = diff.changed[i];
        // Kind and element are empty when the CSN was not in the input; the placeholders keep the
        // columns in place.
        out << "  csn " << change.csn << "  " << (alarm.alarmKind.empty() ? "?" : alarm.alarmKind) << "  "
            << (alarm.ne.empty() ? "-" : vt::printableText(alarm.ne)) << "  "
            << vt::printableText(change.what) << ": ";
        for (std::size_t part = 0; part < change.changes.size(); ++part)
          out << (part ? "; " : "") << vt::printableText(change.changes[part]);
        out << "\n";
      }
    }
  }
}

// Builds the page's data within two limits, `rows` records and `dataBytes` bytes of rows. Alarms
// are added whole, in order of importance, until one does not fit; the counts by class and the
// totals still describe the full comparison.
Json diffPageData(const ReplayDiff& diff, const std::map<long, InputAlarm>& alarms,
                  const std::string& oldRules, const std::string& newRules, const std::string& alarmFile,
                  std::size_t rows, std::size_t dataBytes) {
  // The most important classes first, so that a cut leaves out the least.
  std::vector<const ChangedAlarm*> order;
  for (const ChangedAlarm& alarm : diff.alarmsChanged) order.push_back(&alarm);
  // A stable sort keeps the alarms of one class in CSN order.
  std::stable_sort(order.begin(), order.end(), [](const ChangedAlarm* a, const ChangedAlarm* b) {
    return a->changeClass < b->changeClass;
  });
  Json changed = Json::array();
  std::vector<std::size_t> listed(changeClasses().size(), 0);
  std::size_t bytes = 0, recordsListed = 0;
  bool cut = false;
  for (const ChangedAlarm* alarm : order) {
    // An alarm's records are listed together or not at all.
    Json alarmRows = Json::array();
    std::size_t size = 0;
    for (std::size_t i = alarm->first; i < alarm->first + alarm->count; ++i) {
      const ChangedRecord& change = diff.changed[i];
      Json row = {{"csn", change.csn},
                  {"record", change.what},
                  {"class", changeClassInfo(alarm->changeClass).word},
                  {"kind", alarm->alarmKind},
                  {"ne", alarm->ne},
                  {"old", side(change, change.was, alarms)},
                  {"new", side(change, change.is, alarms)},
                  {"changes", change.changes}};
      // Records carry texts of the input (roots, correlation IDs) of any length.
      size += embeddedJson(row).size() + 1;
      alarmRows.push_back(std::move(row));
    }
    // Stops at the first alarm that does not fit instead of trying smaller ones, so no alarm is
    // listed after a more important one was left out. With 99 records listed and a limit of 100,
    // an alarm of two records ends the list at 99.
    if (recordsListed + alarm->count > rows) break;
    if (bytes + size > dataBytes) {
      // Set for the byte limit only; it makes "cutAtBytes" carry the limit, which is otherwise
      // null even if the row limit ended the list.
      cut = true;
      break;
    }
    bytes += size;
    recordsListed += alarm->count;
    // Counts alarms, like perClass, so that "listed" can be set against "alarms" for each class.
    ++listed[static_cast<std::size_t>(alarm->changeClass)];
    for (Json& row : alarmRows) changed.push_back(std::move(row));
  }
  Json classes = Json::array();
  for (const ChangeClassInfo& info : changeClasses()) {
    const auto index = static_cast<std::size_t>(info.changeClass);
    classes.push_back({{"word", info.word},
                       {"title", info.title},
                       {"alarms", diff.perClass[index]},
                       {"listed", listed[index]}});
  }
  auto totalRow = [](const char* name, long was, long is) {
    return Json{{"name", name}, {"old", was}, {"new", is}};
  };
  Json ruleRows = Json::array();
  for (const RuleChange& rule : diff.rules)
    ruleRows.push_back({{"rule", rule.rule}, {"old", rule.was}, {"new", rule.is}});
  // "rowsLeftOut" counts records, not alarms: 120 changed records with 100 listed give 20,
  // whichever limit ended the list.
  return {{"kind", "diff"},
          {"oldRules", oldRules},
          {"newRules", newRules},
          {"alarms", alarmFile},
          {"alarmCount", diff.alarms},
          {"changedAlarms", diff.changedAlarms},
          {"rows", changed},
          {"rowsLeftOut", diff.changed.size() - changed.size()},
          {"classes", classes},
          {"cutAtBytes", cut ? Json(dataBytes) : Json(nullptr)},
          {"totals",
           {totalRow("masked", diff.was.masked, diff.is.masked),
            totalRow("discarded", diff.was.discarded, diff.is.discarded),
            totalRow("level changes", diff.was.levelChanges, diff.is.levelChanges),
            totalRow("clear records added", diff.was.clearsAdded, diff.is.clearsAdded)}},
          {"rules", ruleRows}};
}

}  // namespace fmcorr
