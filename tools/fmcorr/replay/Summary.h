// What a replay did, as the summary on standard error shows it.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fmcorr {

struct ReplayStats {
  long read = 0;
  long late = 0;        // read without `at`, their occur_utc before the arrival above them
  long handedBack = 0;  // records written (an alarm handed back twice counts twice)
  long masked = 0;      // distinct alarms handed back with a root
  long discarded = 0;
  long clearsAdded = 0;   // clear records made at settlement
  long levelChanges = 0;  // alarms whose level a rule raised or set
  long engineFull = 0;    // alarms that skipped correlation: their engine held its ceiling of facts
  long idsStored = 0;
  long idsGivenUp = 0;  // by the store queue's bound (more queued than the record limit)
  long idsNotStored = 0;
  std::string storeProblem;  // in words; empty when the store went well
  double wallSeconds = 0;
  std::map<long, long> firingsByRule;
  std::vector<long> rulesPlaced;          // IDs, as placed
  std::vector<long> rulesDisabled;        // IDs, in file order: not loaded
  std::map<long, std::string> ruleNames;  // ID -> the name its author gave it, of the rules placed
  // The correlation forest: root CSN -> the alarms masked under it; the
  // complete trees too small to be shown are dropped, and counted here.
  std::map<long, std::set<long>> children;
  long rootsDropped = 0;
  std::map<std::pair<long, long>, long> maskedBy;  // (root, masked) -> the rule that masked it
  std::map<long, std::string> describe;            // CSN -> "group/alarm NE fdn"
};

// Which part of the forest the summary shows.
struct ForestChoice {
  long roots = 10;  // the largest trees, this many (0: no forest)
  long root = -1;   // only the tree under this CSN (-1: the largest trees)
};

void printSummary(std::ostream& out, const ReplayStats& stats, const ForestChoice& forest);

// A result code of the library in words ("the rule engine refused its text").
std::string resultInWords(long code);

}  // namespace fmcorr
