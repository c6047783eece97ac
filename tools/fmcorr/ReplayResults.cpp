// Reading a replay's results file back.
#include "ReplayResults.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

namespace fmcorr {

namespace {

using Json = nlohmann::json;

// Turns a results file, one JSON object per line, back into records that can be looked up by CSN
// and role. readResults() merges the lines of one alarm into one record, so the order of the lines
// matters: what came before decides the role of a clear and which time is kept. find() and
// correlationGroup() then search those records, and millisAsSeconds() turns a time in milliseconds
// into text in seconds.
bool integer(const Json& record, const char* name, long& value) {
  auto found = record.find(name);
  if (found == record.end() || !found->is_number_integer()) return false;
  value = found->get<long>();
  return true;
}

std::string text(const Json& record, const char* name) {
  auto found = record.find(name);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

bool readResults(const std::string& path, ReplayResults& results, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  long number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const Json record = Json::parse(line, nullptr, false);
    long csn = 0;
    auto at = record.is_object() ? record.find("at") : record.end();
    if (!record.is_object() || !integer(record, "csn", csn) || at == record.end() || !at->is_number()) {
      error = path + ":" + std::to_string(number) + ": not a result record";
      return false;
    }
    const bool discarded = record.value("discarded", false);
    long kind = 0, level = 0, marker = 0;
    integer(record, "kind", kind);
    integer(record, "level", level);
    integer(record, "marker", marker);
    // The alarm's own record (or its discarded line) comes first; a clear
    // record after it is the one settlement made from its clear data.
    const bool ownSeen = results.records.count({csn, RecordRole::kAlarm}) > 0;
    const RecordRole role =
        !discarded && ownSeen && kind == 2 && marker == -2 ? RecordRole::kClearAdded : RecordRole::kAlarm;
    ResultRecord& result = results.records[{csn, role}];
    if (discarded) {
      // A discarded fault kept for persistence is also handed back: the
      // record's fields stay, the alarm counts as discarded.
      result.discarded = true;
      if (!ownSeen) result.atMillis = std::llround(at->get<double>() * 1000.0);
    } else {
      result.kind = static_cast<int>(kind);
      result.level = static_cast<int>(level);
      result.roots = text(record, "root_id");
      result.corrId = text(record, "corr_id");
      result.atMillis = std::llround(at->get<double>() * 1000.0);
    }
    std::set<long>& rules = results.rulesByCsn[csn];
    auto fired = record.find("rules");
    if (fired != record.end() && fired->is_array()) {
      for (const Json& rule : *fired) {
        if (rule.is_number_integer()) rules.insert(rule.get<long>());
      }
    }
  }
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace fmcorr
