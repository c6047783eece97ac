// Writing result records.
#include "RecordJson.h"

#include <nlohmann/json.hpp>

namespace fmcorr {

namespace {

// Milliseconds as seconds: whole numbers stay whole.
nlohmann::json seconds(std::int64_t millis) {
  // Returned as an integer so that it prints without a fraction: 5000 gives 5, 5250 gives 5.25.
  if (millis % 1000 == 0) return millis / 1000;
  return static_cast<double>(millis) / 1000.0;
}

}  // namespace

std::string recordLine(const Korvufm::AlmRecord_t& r, std::int64_t atMillis, const std::vector<long>& rules) {
  // The ordered kind writes keys as they are added here; plain json would sort them by name.
  nlohmann::ordered_json line;
  line["csn"] = r.getLogId();
  line["group"] = r.getGroupId();
  line["alarm"] = r.getAlarmId();
  line["kind"] = static_cast<int>(r.cRecordType);
  line["level"] = static_cast<int>(r.cLevel);
  line["ne_type"] = r.lNeType;
  line["ne_fdn"] = r.strNeFdn;
  line["fdn"] = r.strFdn;
  line["dev_csn"] = r.lDevCsn;
  line["location"] = r.getLocation();
  line["append"] = r.getAddtionalText();
  line["delim"] = r.getIntExtParam(1, 14);
  line["occur_utc"] = r.getOccurUtcTime();
  line["occur_ne"] = r.getOccurNeTime();
  line["occur_dst"] = r.getOccurDst();
  line["cleared"] = static_cast<int>(r.cCleared);
  line["clear_utc"] = r.getClearUtcTime();
  line["clear_ne"] = r.getClearNeTime();
  line["clear_dst"] = r.getClearDst();
  line["root_id"] = r.getRootId();
  line["corr_id"] = r.getAlmCorrId();
  line["marker"] = r.lMark;
  line["state"] = r.lState;
  line["persist"] = r.getPersistFlag();
  line["at"] = seconds(atMillis);
  line["rules"] = rules;
  // Indent -1 keeps the record on one line, and line breaks inside a text are escaped. `replace`
  // puts U+FFFD for bytes that are not valid UTF-8, where the default handler would throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string discardedLine(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  nlohmann::ordered_json line;
  line["csn"] = csn;
  line["discarded"] = true;
  line["at"] = seconds(atMillis);
  line["rules"] = rules;
  // Only numbers and a flag are written here, so no text can fail the UTF-8 check and the default
  // handler will do.
  return line.dump();
}

}  // namespace fmcorr
