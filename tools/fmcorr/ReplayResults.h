// What one replay handed back, read from its results file, keyed by CSN and
// by which of an alarm's records it is.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace fmcorr {

// A fault that passes with its clear data is handed back as two records of
// one CSN: the fault, then a clear record made at settlement.
enum class RecordRole { kAlarm = 0, kClearAdded = 1 };

struct ResultRecord {
  bool discarded = false;
  int kind = 0;
  int level = 0;
  std::string roots;  // root_id: the CSNs that masked it
  std::string corrId;
  std::int64_t atMillis = 0;  // clock time when handed back (or discarded)
};

struct ReplayResults {
  std::map<std::pair<long, RecordRole>, ResultRecord> records;
  std::map<long, std::set<long>> rulesByCsn;  // the rules that fired on an alarm, over all its records
};

// False with `error` ("FILE:LINE: ...") when a line is not a result record.
bool readResults(const std::string& path, ReplayResults& results, std::string& error);

}  // namespace fmcorr
