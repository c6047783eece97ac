// What became of every alarm of the replay, for the report's search: read
// when, skipped because its engine was full, masked under which alarms by
// which rules, its level changed, discarded after which rules fired on it,
// handed back when. Kept for every alarm read, whether or not its tree is
// listed on the page; written as columns of numbers, compact enough for a
// page of a million alarms, and cut at a count of alarms beyond which the
// page says what it no longer holds.
//
// Called by ReportObserver on the writer's side of the replay, one thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

namespace fmcorr {

class AlarmOutcomes {
 public:
  // What may be said of an alarm, together; one letter of the page's code each.
  enum Flag : unsigned {
    kHandedBack = 1,
    kMasked = 2,
    kDiscarded = 4,
    kLevelChanged = 8,
    kEngineFull = 16,
  };

  // The first read of a CSN counts; a CSN read again keeps its first arrival.
  void onRead(long csn, std::int64_t second);
  void onEngineFull(long csn) { flag(csn, kEngineFull); }
  void onMasked(long root, long csn, long rule);
  void onLevelChanged(long csn) { flag(csn, kLevelChanged); }
  // The first record handed back sets the time.
  void onHandedBack(long csn, std::int64_t atMillis);
  void onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules);

  std::size_t size() const { return alarms_.size(); }

  // The alarms by CSN, the first `most` of them (the rest counted), as
  // columns of numbers, each a string of them joined by commas:
  //   count, held   the alarms read, and those the columns hold
  //   lastCsn       the highest CSN held (null when none)
  //   csn           CSN deltas, the first from 0
  //   code          one letter per alarm (not a column of numbers): 'A' + its flags
  //   arrived       arrival second deltas, the first from 0
  //   after         seconds from arrival to handed back or discarded, -1 when neither
  //   masks         per alarm a held alarm is masked under, in CSN order: its
  //                 row's delta from the row before, CSN - that alarm's CSN, the rule
  //   discards      per discarded alarm held: its row's delta, the number of
  //                 rules that fired on it, those rules
  nlohmann::json pageData(std::size_t most) const;

 private:
  struct Alarm {
    long csn;
    std::int64_t arrived;
    std::int64_t doneMillis;  // handed back or discarded; -1 before
    unsigned flags;
  };
  struct Mask {
    long csn;
    long root;
    long rule;
  };

  Alarm* find(long csn);
  void flag(long csn, unsigned flag);

  std::vector<Alarm> alarms_;  // in read order
  std::unordered_map<long, std::size_t> indexOf_;
  std::vector<Mask> masks_;
  std::unordered_map<long, std::vector<long>> discardRules_;
};

}  // namespace fmcorr
