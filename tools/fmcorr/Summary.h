// What a replay did, as the summary on standard error shows it.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fmcorr {

struct ReplayStats {
  long read = 0;
  long handedBack = 0;  // records written (an alarm handed back twice counts twice)
  long masked = 0;      // distinct alarms handed back with a root
  long discarded = 0;
  long clearsAdded = 0;  // clear records made at settlement
  long idsQueued = 0;
  long storeResult = 33000;
  double wallSeconds = 0;
  std::map<long, long> firingsByRule;
  // The correlation forest: root CSN -> the alarms masked under it.
  std::map<long, std::set<long>> children;
  std::map<long, std::string> describe;  // CSN -> "group/alarm NE fdn"
};

void printSummary(std::ostream& out, const ReplayStats& stats);

}  // namespace fmcorr
