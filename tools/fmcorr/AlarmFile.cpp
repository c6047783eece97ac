// Reading recorded alarms.
#include "AlarmFile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace fmcorr {

namespace {

using Json = nlohmann::json;

// Why a field cannot be used; empty when it can (or is absent and optional).
struct FieldReader {
  // Held by reference, so the parsed line must outlive its reader; in next() both are locals and
  // the line is declared first.
  const Json& object;
  // Holds the first problem only: once it is set, integer(), text() and seconds() return without
  // looking at their field. This lets next() read the whole record straight through and test once
  // at the end.
  std::string problem;

  // An explicit null counts as absent, so "csn": null is reported as missing. contains() has to
  // come first: indexing a const JSON object with a key it lacks is undefined.
  bool has(const char* name) const { return object.contains(name) && !object[name].is_null(); }

  std::int32_t integer(const char* name, bool required, std::int32_t fallback = 0) {
    if (!problem.empty()) return fallback;
    if (!has(name)) {
      if (required) problem = std::string("field '") + name + "': missing";
      return fallback;
    }
    const Json& value = object[name];
    // A number written with a fraction is refused even when whole in value: 5 passes, 5.0 does
    // not.
    if (!value.is_number_integer()) {
      problem = std::string("field '") + name + "': not a whole number";
      return fallback;
    }
    const auto number = value.get<std::int64_t>();
    // Tested at 64 bits, before the cast: 2147483648 is refused here, where narrowing it first
    // would give a negative number.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
      problem = std::string("field '") + name + "': out of the 32-bit range";
      return fallback;
    }
    return static_cast<std::int32_t>(number);
  }

  std::string text(const char* name) {
    if (!problem.empty() || !has(name)) return {};
    const Json& value = object[name];
    if (!value.is_string()) {
      problem = std::string("field '") + name + "': not a text";
      return {};
    }
    std::string text = value.get<std::string>();
    // A store would keep such a text cut (PostgreSQL) or whole (SQLite).
    if (text.find('\0') != std::string::npos) {
      problem = std::string("field '") + name + "': holds a NUL byte";
      return {};
    }
    return text;
  }

  // Seconds since 1970 as milliseconds; fractions allowed.
  std::int64_t seconds(const char* name, std::int64_t fallback) {
    if (!problem.empty() || !has(name)) return fallback;
    const Json& value = object[name];
    // is_number() guards the two reads after it, since get<double>() throws on a text. Zero
    // passes, -0.5 does not.
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0) {
      problem = std::string("field '") + name + "': not a time in seconds since 1970";
      return fallback;
    }
    // Rounded, not cut: 1.005 * 1000.0 comes out just under 1005 and would otherwise lose a
    // millisecond.
    return static_cast<std::int64_t>(std::llround(value.get<double>() * 1000.0));
  }
};

}  // namespace

AlarmFile::AlarmFile(std::string path) : path_(std::move(path)), in_(path_) {}

// False means either the end of the input or a bad line, and only the latter sets error_.
// `recorded` is written only when the line has passed every check.
bool AlarmFile::next(RecordedAlarm& recorded) {
  while (std::getline(in_, text_)) {
    // Counted before the blank test, so that the number in a message is the line's number in the
    // input.
    ++line_;
    if (text_.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank lines are allowed
    const Json object = Json::parse(text_, nullptr, false);
    const std::string where = path_ + ":" + std::to_string(line_) + ": ";
    if (object.is_discarded() || !object.is_object()) {
      error_ = where + "not a JSON object";
      return false;
    }
    FieldReader field{object, {}};
    Korvufm::AlmHandle alarm = Korvufm::makeAlarm();
    Korvufm::AlmRecord_t& r = *alarm;
    r.lCsn = field.integer("csn", true);
    r.setGroupId(field.integer("group", true));
    r.lAlarmId = field.integer("alarm", true);
    const std::int32_t kind = field.integer("kind", false, Korvufm::ALM_KIND_FAULT);
    // The range is that of the 8-bit cRecordType: 200 would be stored as -56. An earlier problem
    // is kept, not overwritten.
    if (field.problem.empty() && (kind < -128 || kind > 127)) field.problem = "field 'kind': not a record kind";
    r.cRecordType = static_cast<std::int8_t>(kind);
    // Without a level in the line, the record keeps the one makeAlarm() gave it.
    const std::int32_t level = field.integer("level", false, r.cLevel);
    if (field.problem.empty() && (level < 0 || level > 127)) field.problem = "field 'level': not a level (0..127)";
    r.cLevel = static_cast<char>(level);
    r.lNeType = field.integer("ne_type", false);
    r.strNeFdn = field.text("ne_fdn");
    r.strFdn = field.text("fdn");
    r.lDevCsn = field.integer("dev_csn", false);
    r.setLocation(field.text("location"));
    r.setAddtionalText(field.text("append"));
    // Set only when the line has it; the optional numbers around it are written as 0 when absent.
    if (field.has("delim")) r.setIntExtParam(1, 14, field.integer("delim", false));
    r.setOccurUtcTime(field.integer("occur_utc", false));
    r.setOccurNeTime(field.integer("occur_ne", false));
    r.setOccurDst(field.integer("occur_dst", false));
    r.cCleared = static_cast<char>(field.integer("cleared", false) != 0);
    r.setClearUtcTime(field.integer("clear_utc", false));
    r.setClearNeTime(field.integer("clear_ne", false));
    r.setClearDst(field.integer("clear_dst", false));
    r.setRootId(field.text("root_id"));
    r.setAlmCorrId(field.text("corr_id"));
    r.lMark = field.integer("marker", false);
    r.lState = field.integer("state", false);
    // Without 'at' the alarm arrives when it occurred, so this must follow setOccurUtcTime().
    // Widened before multiplying: 1700000000 * 1000 does not fit 32 bits.
    const std::int64_t at = field.seconds("at", static_cast<std::int64_t>(r.getOccurUtcTime()) * 1000);
    if (!field.problem.empty()) {
      error_ = where + field.problem;
      return false;
    }
    // Equal times are allowed; only a step back is refused.
    if (at < lastAt_) {
      error_ = where + "field 'at': arrival time goes backwards";
      return false;
    }
    lastAt_ = at;
    // The record holds whole seconds, atMillis the full time: 1500 ms gives 1 here and stays 1500
    // there.
    r.setArrivedUtcTime(static_cast<std::int32_t>(at / 1000));
    recorded.alarm = alarm;
    recorded.atMillis = at;
    return true;
  }
  if (in_.bad()) error_ = path_ + ": cannot be read";
  return false;
}

}  // namespace fmcorr
