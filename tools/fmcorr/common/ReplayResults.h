// What one replay handed back, read from its results file, keyed by CSN and
// by which of an alarm's records it is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fmcorr {

// A fault that passes with its clear data is handed back as two records of
// one CSN: the fault, then a clear record made at settlement.
enum class RecordRole { kAlarm = 0, kClearAdded = 1 };

struct ResultRecord {
  bool discarded = false;
  int kind = 0;
  int level = 0;
  std::string roots;           // root_id: the CSNs that masked it, as written
  std::vector<long> rootCsns;  // the same CSNs, sorted
  std::string corrId;
  std::int64_t atMillis = 0;  // clock time when handed back (or discarded)
  std::vector<long> rules;    // the rules that fired on it, sorted, each once
};

struct ReplayResults {
  std::map<std::pair<long, RecordRole>, ResultRecord> records;

  // The record of `csn` in `role`; null when the replay wrote none.
  const ResultRecord* find(long csn, RecordRole role = RecordRole::kAlarm) const;
  // The CSNs whose own record holds this correlation ID, discarded alarms left
  // out, sorted; none for an empty ID.
  std::vector<long> correlationGroup(const std::string& corrId) const;
};

// False with `error` ("FILE:LINE: ...") when a line is not a result record.
bool readResults(const std::string& path, ReplayResults& results, std::string& error);

// Milliseconds as seconds, as the results write times: "61.54", "-0.5", whole
// numbers without a fraction.
std::string millisAsSeconds(std::int64_t millis);

}  // namespace fmcorr
