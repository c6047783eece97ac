// Reading a replay's results file back.
#include "common/ReplayResults.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fmcorr {

namespace {

using Json = nlohmann::json;

// `value` is written only on success, so the zeros readResults starts with stand when a field is
// missing. A number written as 2.0 is a float to the JSON library and is refused.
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

// Empty items are skipped and repeats are kept: "12,7,,7" gives 7, 7, 12.
std::vector<long> csnList(const std::string& text) {
  std::vector<long> csns;
  std::stringstream in(text);
  for (std::string csn; std::getline(in, csn, ',');) {
    if (!csn.empty()) csns.push_back(std::atol(csn.c_str()));
  }
  std::sort(csns.begin(), csns.end());
  return csns;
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
    // With exceptions off, a malformed or blank line parses to a value that is no object, so the
    // check below reports it with its line number.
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
    // `ownSeen` has to be looked up before operator[] below creates the entry. A first line for
    // CSN 7 with kind 2 and marker -2 is the alarm's own record; the same line seen again goes
    // under kClearAdded.
    const RecordRole role =
        !discarded && ownSeen && kind == 2 && marker == -2 ? RecordRole::kClearAdded : RecordRole::kAlarm;
    ResultRecord& result = results.records[{csn, role}];
    if (discarded) {
      // A discarded fault kept for persistence is also handed back: the
      // record's fields stay, the alarm counts as discarded.
      result.discarded = true;
      // A record already seen keeps the time it was handed back. Rounding matters because a
      // product such as 61.54 * 1000.0 may fall just under the whole number, and truncation would
      // then lose a millisecond.
      if (!ownSeen) result.atMillis = std::llround(at->get<double>() * 1000.0);
    } else {
      result.kind = static_cast<int>(kind);
      result.level = static_cast<int>(level);
      result.roots = text(record, "root_id");
      result.rootCsns = csnList(result.roots);
      result.corrId = text(record, "corr_id");
      result.atMillis = std::llround(at->get<double>() * 1000.0);
    }
    // A discarded line after the record adds its rules to the record's.
    std::vector<long>& rules = result.rules;
    auto fired = record.find("rules");
    if (fired != record.end() && fired->is_array()) {
      for (const Json& rule : *fired) {
        if (rule.is_number_integer()) rules.push_back(rule.get<long>());
      }
    }
    // std::unique drops only neighbouring repeats, hence the sort first: rules 3, 5 joined by a
    // later line's 8, 3 end as 3, 5, 8.
    std::sort(rules.begin(), rules.end());
    rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
  }
  // getline stops alike at the end of the file and on a read error; only bad() tells them apart.
  // On any false return `results` keeps the lines read so far.
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}

const ResultRecord* ReplayResults::find(long csn, RecordRole role) const {
  auto found = records.find({csn, role});
  return found == records.end() ? nullptr : &found->second;
}

// The map is ordered by CSN, then role, so taking only kAlarm entries yields sorted CSNs without
// repeats.
std::vector<long> ReplayResults::correlationGroup(const std::string& corrId) const {
  std::vector<long> csns;
  for (const auto& [key, record] : records) {
    if (key.second == RecordRole::kAlarm && !record.discarded && !corrId.empty() && record.corrId == corrId) {
      csns.push_back(key.first);
    }
  }
  return csns;
}

std::string millisAsSeconds(std::int64_t millis) {
  const std::int64_t magnitude = std::llabs(millis);
  // The sign is written apart because -500 / 1000 is 0 and would lose it.
  std::string text = (millis < 0 ? "-" : "") + std::to_string(magnitude / 1000);
  if (magnitude % 1000 != 0) {
    // Adding 1000 keeps leading zeros: 61005 leaves 5, then "1005", then "005", giving "61.005".
    // The remainder is not 0, so the trimming loop meets another digit before the text runs out.
    std::string part = std::to_string(1000 + magnitude % 1000).substr(1);
    while (part.back() == '0') part.pop_back();
    text += "." + part;
  }
  return text;
}

}  // namespace fmcorr
