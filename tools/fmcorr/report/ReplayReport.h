// What a replay did, kept for its HTML report (`replay --report`): the
// alarms read and handed back per clock second, the facts each engine held,
// the correlation forest with its alarms' NE, FDN and times, and the figures
// of the summary. Every hook is cheap: a counter added to, or, for an alarm
// of the forest, the few fields the page shows.
//
// What ReportObserver (the replay's observer) and ForestKeeper call, all on
// the replay's one thread:
//   onRead(second, n)          once per batch read, before the library has
//                              it: the batch's arrival second and its alarm
//                              count (every alarm counts, as ReplayStats::read).
//   onHandedBack(second, n)    for the records handed back at a clock second
//                              (every record counts, as ReplayStats::handedBack).
//   onFacts(second, engine, n) after every step of the engines (each batch
//                              and each stop of the clock), once per engine,
//                              with the clock second and that engine's
//                              CCorrelateEngine::Instance(engine)->GetObjectCount().
//   onForestAlarm(record, ms)  from ForestKeeper, for each record handed back
//                              that has a root or is a root (where it fills
//                              ReplayStats::describe), with the clock time in
//                              milliseconds; only the first record of a CSN
//                              is kept. Its arrival is the record's
//                              getArrivedUtcTime().
//   onTreeDropped, forget      from ForestKeeper, for each tree it drops
//                              because the page could not list it.
//   setForest(children, maskedBy)  once at the end: ReplayStats::children
//                              and ReplayStats::maskedBy, the trees kept.
//   setFigures(figures)        once at the end: ReplayStats' figures and
//                              firings, the rule and alarm files as given
//                              and the engine count.
//   outcomes()                 every alarm read, with what became of it
//                              (AlarmOutcomes), for the search.
//   setRuleNames(names)        at the start: the rules placed, by ID.
// Seconds are the replay clock's (HostClock), UTC. Then writeReplayReport
// (ReportHtml.h) writes the page; checkReplayFiles (ReplayFiles.h) checks
// its file before the replay starts.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/AlmRecord.h"
#include "replay/ForestPage.h"
#include "report/AlarmOutcomes.h"

namespace fmcorr {

// The summary's figures, as ReplayStats has them.
struct ReportFigures {
  std::string rules;   // the rule file
  std::string alarms;  // the alarm file ("-": standard input)
  long read = 0;
  long handedBack = 0;
  long masked = 0;
  long discarded = 0;
  long clearsAdded = 0;
  long levelChanges = 0;
  long engineFull = 0;  // alarms that skipped correlation: their engine held its ceiling of facts
  long engines = 0;
  double wallSeconds = 0;
  std::map<long, long> firingsByRule;
};

// Beyond these the page stays usable by summing: the largest roots are
// listed and the rest counted, a root lists its first alarms, the alarms
// listed take at most `dataBytes` of the page's data, and the timeline is cut
// into buckets of whole seconds.
struct ReportLimits {
  std::size_t roots = 2000;
  std::size_t alarmsPerRoot = 500;
  std::size_t dataBytes = std::size_t{16} << 20;  // the forest's listed alarms, 16 MiB
  std::size_t points = 3000;
  std::size_t maskedRules = 5;     // the busiest rules of the masking timeline; the others summed
  std::size_t barRules = 15;       // the busiest rules of the firing chart
  std::size_t outcomes = 2000000;  // the alarms, by CSN, whose outcome the search answers
};

class ReplayReport : public ForestPage {
 public:
  // What a listed alarm adds to the page's data besides its texts: its entry
  // under its root and its description's keys and numbers.
  static constexpr std::size_t kListedAlarmBytes = 100;

  explicit ReplayReport(const ReportLimits& limits = ReportLimits()) : limits_(limits) {}
  const ReportLimits& limits() const { return limits_; }
  std::size_t rootsListed() const override { return limits_.roots; }
  std::size_t listedDataBytes() const override { return limits_.dataBytes; }

  void onRead(std::int64_t second, long count) { add(read_, second, count); }
  void onHandedBack(std::int64_t second, long count) { add(handedBack_, second, count); }
  void onFacts(std::int64_t second, long engine, long facts);
  void onForestAlarm(const Korvufm::AlmRecord_t& record, std::int64_t handedBackMillis) override;
  void setForest(const std::map<long, std::set<long>>& children,
                 const std::map<std::pair<long, long>, long>& maskedBy);
  void setFigures(const ReportFigures& figures) { figures_ = figures; }
  // Every alarm's outcome, for the search (ReportObserver fills it).
  AlarmOutcomes& outcomes() { return outcomes_; }
  // The names of the rules placed, by ID, shown beside their IDs.
  void setRuleNames(std::map<long, std::string> names) { ruleNames_ = std::move(names); }

  // ForestPage: the masking timeline still counts an alarm forgotten.
  std::size_t listedBytes(long root, const std::map<long, std::set<long>>& children) const override;
  void onTreeDropped(long root, const std::map<long, std::set<long>>& children,
                     const std::map<std::pair<long, long>, long>& maskedBy) override;
  void forget(long csn, bool masked, long rule) override;

  // Everything the page shows, within the limits.
  nlohmann::json pageData() const;

 private:
  struct Count {
    std::int64_t second;
    long count;
  };
  struct FactSample {
    std::int64_t second;
    long most;  // held at any step of the second
    long last;  // held after its last step
  };
  struct Alarm {
    std::string kind;  // "group/alarm"
    std::string ne;
    std::string fdn;
    std::int64_t arrivedSecond;
    std::int64_t handedBackMillis;
  };
  struct Timeline;

  static void add(std::vector<Count>& counts, std::int64_t second, long count);
  std::vector<std::pair<std::size_t, long>> rootsBySize() const;
  nlohmann::json forestData() const;
  nlohmann::json timelineData() const;
  nlohmann::json alarmData(long csn) const;
  std::size_t listedBytes(long csn) const;
  long maskingRule(long csn) const;

  const ReportLimits limits_;
  std::vector<Count> read_;
  std::vector<Count> handedBack_;
  std::vector<std::vector<FactSample>> facts_;  // per engine, each second sampled
  std::unordered_map<long, Alarm> alarms_;
  std::map<long, std::set<long>> children_;
  std::map<std::pair<long, long>, long> maskedBy_;
  std::map<long, std::set<long>> parents_;  // masked CSN -> the roots it is masked under
  ReportFigures figures_;
  AlarmOutcomes outcomes_;
  std::map<long, std::string> ruleNames_;
  // The trees dropped during the replay, as the page counts the roots not listed.
  std::size_t droppedRoots_ = 0;
  std::size_t droppedMasked_ = 0;
  std::map<long, long> droppedByRule_;
  std::map<std::pair<long, std::int64_t>, long> droppedMaskedAt_;  // (rule, second handed back) -> alarms
};

}  // namespace fmcorr
