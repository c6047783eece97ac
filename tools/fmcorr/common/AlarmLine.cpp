// Reading one recorded alarm line.
#include "common/AlarmLine.h"

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/TimeText.h"

namespace fmcorr {

namespace {

using Json = nlohmann::json;

const char* const kKeys[] = {"csn",     "group",     "alarm",     "kind",      "level",
                             "ne_type", "ne_fdn",    "fdn",       "dev_csn",   "location",
                             "append",  "delim",     "occur_utc", "occur_ne",  "occur_dst",
                             "cleared", "clear_utc", "clear_ne",  "clear_dst", "root_id",
                             "corr_id", "marker",    "state",     "at",        nullptr};

// The keys by their place in kKeys.
enum Key {
  kCsn,
  kGroup,
  kAlarm,
  kKind,
  kLevel,
  kNeType,
  kNeFdn,
  kFdn,
  kDevCsn,
  kLocation,
  kAppend,
  kDelim,
  kOccurUtc,
  kOccurNe,
  kOccurDst,
  kCleared,
  kClearUtc,
  kClearNe,
  kClearDst,
  kRootId,
  kCorrId,
  kMarker,
  kState,
  kAt,
  kKeyCount
};

const std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
const std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The place of `key` in kKeys, looked for from `from` on and then from the
// start: lines mostly give their keys in that order, so that the next key is
// found in a few comparisons. -1 when it is not an alarm field.
int keyIndex(std::string_view key, int from = 0) {
  // Compared as views of known length: a key of every alarm line would
  // otherwise be measured against each name.
  static const std::vector<std::string_view> names(kKeys, kKeys + kKeyCount);
  for (int i = from; i < kKeyCount; ++i) {
    if (key == names[i]) return i;
  }
  for (int i = 0; i < from; ++i) {
    if (key == names[i]) return i;
  }
  return -1;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "field 'ne_fnd': not an alarm field (did you mean 'ne_fdn'?)"
std::string unknownKey(const std::string& key) {
  const char* closest = nullptr;
  std::size_t best = 3;  // farther than two edits is no typo of it
  for (const char* const* known = kKeys; *known; ++known) {
    const std::size_t distance = editDistance(key, *known);
    if (distance < best) {
      best = distance;
      closest = *known;
    }
  }
  return "field '" + key + "': not an alarm field" +
         (closest ? std::string(" (did you mean '") + closest + "'?)"
                  : std::string(" (see the list in docs/fmcorr.md)"));
}

// Where and why a line is no JSON, as the JSON library finds it ("not JSON at
// byte 20: syntax error while parsing object key - unexpected end of input;
// expected string literal").
std::string notJson(std::string_view line) {
  try {
    const Json parsed = Json::parse(line.begin(), line.end());
    return parsed.is_discarded() ? "not JSON" : "not a JSON object";
  } catch (const Json::parse_error& error) {
    // Its text starts "[json.exception.parse_error.101] parse error at line 1, column 20: ".
    const std::string what = error.what();
    const std::size_t column = what.find("column ");
    const std::size_t why = column == std::string::npos ? std::string::npos : what.find(": ", column);
    return "not JSON at byte " + std::to_string(error.byte) + ": " +
           (why == std::string::npos ? what : what.substr(why + 2));
  } catch (const Json::exception& error) {
    return "not JSON: " + std::string(error.what());
  }
}

std::string range(std::int64_t min, std::int64_t max) {
  return "(" + std::to_string(min) + ".." + std::to_string(max) + ")";
}

// One field's value as the JSON holds it; null is as good as absent.
struct Value {
  enum Type : std::uint8_t { kAbsent, kUnsigned, kSigned, kFloat, kText, kOther };
  Type type = kAbsent;
  std::uint64_t whole = 0;
  std::int64_t integer = 0;
  double real = 0;
  std::string_view text;

  bool isNumber() const { return type == kUnsigned || type == kSigned || type == kFloat; }

  // The number as messages quote it. A float is written as the JSON library
  // writes it ("1e+16", "1.5"), so that a message reads the same whichever
  // reader took the line.
  std::string quoted() const {
    switch (type) {
      case kUnsigned:
        return std::to_string(whole);
      case kSigned:
        return std::to_string(integer);
      default:
        return Json(real).dump();
    }
  }
};

// The line's top-level keys in the order given: each known field's value,
// the first key given twice and the keys that are no alarm field.
struct LineFields {
  Value values[kKeyCount];
  std::uint32_t given = 0;  // a bit for each known key seen
  std::vector<std::string_view> unknown;
  const char* notObject = "";  // what JSON value the line is when it is no object: "an array"
  bool repeated = false;
  std::string repeatedKey;
  int nextKey = 0;  // the place after the last known key, where the next is looked for first

  // The value to fill for `key`, or null when it is not one to keep.
  Value* note(std::string_view key) {
    const int index = keyIndex(key, nextKey);
    bool again;
    if (index >= 0) {
      again = (given & (1u << index)) != 0;
      given |= 1u << index;
      nextKey = index + 1;
    } else {
      again = std::find(unknown.begin(), unknown.end(), key) != unknown.end();
      if (!again) unknown.push_back(key);
    }
    if (again && !repeated) {
      repeated = true;
      repeatedKey = std::string(key);
    }
    return index >= 0 && !again ? &values[index] : nullptr;
  }
};

// The fast reader: false when it cannot take the line (not JSON to it, or
// JSON it refuses: integers beyond 64 bits, very deep nesting, a leading
// byte-order mark), which the JSON library then decides.
bool readFast(std::string_view line, LineFields& fields, bool& isObject) {
  // One parser for each thread that checks lines, reused line after line;
  // it reads a padded copy of the line, so the input needs no padding.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(line.data(), line.size()).get(root) != simdjson::SUCCESS) return false;
  simdjson::dom::object object;
  isObject = root.get_object().get(object) == simdjson::SUCCESS;
  if (!isObject) {
    switch (root.type()) {
      case simdjson::dom::element_type::ARRAY:
        fields.notObject = "an array";
        break;
      case simdjson::dom::element_type::STRING:
        fields.notObject = "a text";
        break;
      case simdjson::dom::element_type::BOOL:
        fields.notObject = "true or false";
        break;
      case simdjson::dom::element_type::NULL_VALUE:
        fields.notObject = "null";
        break;
      default:
        fields.notObject = "a number";
    }
    return true;
  }
  for (simdjson::dom::key_value_pair item : object) {
    Value* value = fields.note(item.key);
    if (!value) continue;
    switch (item.value.type()) {
      case simdjson::dom::element_type::INT64:
        value->type = Value::kSigned;
        value->integer = item.value.get_int64().value_unsafe();
        break;
      case simdjson::dom::element_type::UINT64:
        value->type = Value::kUnsigned;
        value->whole = item.value.get_uint64().value_unsafe();
        break;
      case simdjson::dom::element_type::DOUBLE:
        value->type = Value::kFloat;
        value->real = item.value.get_double().value_unsafe();
        break;
      case simdjson::dom::element_type::STRING:
        value->type = Value::kText;
        value->text = item.value.get_string().value_unsafe();
        break;
      case simdjson::dom::element_type::NULL_VALUE:
        break;
      default:
        value->type = Value::kOther;
    }
  }
  return true;
}

// The JSON library's reading of a line the fast reader did not take; the
// values point into `object`. False when it is no JSON either.
bool readSlow(std::string_view line, Json& object, LineFields& fields, bool& isObject) {
  // A key given twice would otherwise keep its last value unnoticed.
  std::vector<std::string> keys;
  const auto noteKey = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && !fields.repeated) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        fields.repeated = true;
        fields.repeatedKey = key;
      }
      keys.push_back(key);
    }
    return true;
  };
  object = Json::parse(line.begin(), line.end(), noteKey, false);
  if (object.is_discarded()) return false;
  isObject = object.is_object();
  if (!isObject) {
    fields.notObject = object.is_array()     ? "an array"
                       : object.is_string()  ? "a text"
                       : object.is_boolean() ? "true or false"
                       : object.is_null()    ? "null"
                                             : "a number";
    return true;
  }
  for (auto item = object.begin(); item != object.end(); ++item) {
    const int index = keyIndex(item.key());
    if (index < 0) {
      fields.unknown.push_back(item.key());
      continue;
    }
    Value& value = fields.values[index];
    const Json& json = item.value();
    if (json.is_number_unsigned()) {
      value.type = Value::kUnsigned;
      value.whole = json.get<std::uint64_t>();
    } else if (json.is_number_integer()) {
      value.type = Value::kSigned;
      value.integer = json.get<std::int64_t>();
    } else if (json.is_number_float()) {
      value.type = Value::kFloat;
      value.real = json.get<double>();
    } else if (json.is_string()) {
      value.type = Value::kText;
      value.text = json.get_ref<const std::string&>();
    } else if (!json.is_null()) {
      value.type = Value::kOther;
    }
  }
  return true;
}

// Why a field cannot be used; empty when it can (or is absent and optional).
// Numbers are checked as the JSON holds them (unsigned, signed or float), so
// that none is wrapped into range first.
struct FieldReader {
  const LineFields& fields;
  std::string problem;

  bool has(Key key) const { return fields.values[key].type != Value::kAbsent; }

  std::int64_t integer(Key key, bool required, std::int64_t min = kInt32Min, std::int64_t max = kInt32Max,
                       std::int64_t fallback = 0) {
    if (!problem.empty()) return fallback;
    const char* const name = kKeys[key];
    const Value& value = fields.values[key];
    if (value.type == Value::kAbsent) {
      if (required) problem = std::string("field '") + name + "': missing";
      return fallback;
    }
    bool inRange = false;
    std::int64_t number = 0;
    if (value.type == Value::kUnsigned) {
      const std::uint64_t whole = value.whole;
      inRange = whole <= static_cast<std::uint64_t>(max) && static_cast<std::int64_t>(whole) >= min;
      number = inRange ? static_cast<std::int64_t>(whole) : 0;
    } else if (value.type == Value::kSigned) {
      number = value.integer;
      inRange = number >= min && number <= max;
    } else if (value.type == Value::kFloat) {
      const double real = value.real;
      inRange = real >= static_cast<double>(min) && real <= static_cast<double>(max);
      if (inRange && real != std::floor(real)) {
        problem = std::string("field '") + name + "': " + value.quoted() + " is not a whole number";
        return fallback;
      }
      number = inRange ? static_cast<std::int64_t>(real) : 0;
    } else {
      problem = std::string("field '") + name + "': not a whole number";
      return fallback;
    }
    if (!inRange) {
      problem =
          std::string("field '") + name + "': " + value.quoted() + " is out of range " + range(min, max);
      return fallback;
    }
    return number;
  }

  // The text into `into` (empty when absent), which keeps its capacity.
  void text(Key key, std::string& into) {
    into.clear();
    if (!problem.empty()) return;
    const Value& value = fields.values[key];
    if (value.type == Value::kAbsent) return;
    if (value.type != Value::kText) {
      problem = std::string("field '") + kKeys[key] + "': not a text";
      return;
    }
    // A store would keep such a text cut (PostgreSQL) or whole (SQLite).
    if (value.text.find('\0') != std::string_view::npos) {
      problem = std::string("field '") + kKeys[key] + "': holds a NUL byte";
      return;
    }
    into.assign(value.text);
  }

  // A time written as ISO 8601 text, in milliseconds; false with the problem.
  bool textTime(Key key, std::int64_t& millis) {
    std::string why;
    if (parseTimeText(fields.values[key].text, millis, why)) return true;
    problem = std::string("field '") + kKeys[key] + "': " + why;
    return false;
  }

  // A time the record keeps in whole seconds of 32 bits: a whole number, or
  // ISO 8601 text whose fraction the record cannot hold (its second is kept).
  std::int64_t wholeSeconds(Key key) {
    if (!problem.empty() || fields.values[key].type != Value::kText) return integer(key, false);
    std::int64_t millis = 0;
    if (!textTime(key, millis)) return 0;
    const std::int64_t second = millis >= 0 ? millis / 1000 : -((999 - millis) / 1000);
    if (second < kInt32Min || second > kInt32Max) {
      problem = std::string("field '") + kKeys[key] + "': " + quotedTimeText(fields.values[key].text) +
                " is out of range (" + utcText(kInt32Min * 1000) + ".." + utcText(kInt32Max * 1000) + ")";
      return 0;
    }
    return second;
  }

  // Seconds since 1970 as milliseconds; fractions allowed, and ISO 8601
  // text. `use` follows the range in a message: what the time is taken for.
  std::int64_t seconds(Key key, std::int64_t fallback, const char* use = "") {
    if (!problem.empty()) return fallback;
    const Value& value = fields.values[key];
    if (value.type == Value::kAbsent) return fallback;
    if (value.type == Value::kText) {
      std::int64_t millis = 0;
      if (!textTime(key, millis)) return fallback;
      if (millis < 0 || millis > kInt32Max * 1000) {
        problem = std::string("field '") + kKeys[key] + "': " + quotedTimeText(value.text) +
                  " is out of range (" + utcText(0) + ".." + utcText(kInt32Max * 1000) + ")" + use;
        return fallback;
      }
      return millis;
    }
    if (!value.isNumber()) {
      problem = std::string("field '") + kKeys[key] + "': not a time (seconds since 1970, or ISO 8601 text)";
      return fallback;
    }
    // The record keeps arrival in whole seconds of 32 bits.
    const double real = value.type == Value::kUnsigned ? static_cast<double>(value.whole)
                        : value.type == Value::kSigned ? static_cast<double>(value.integer)
                                                       : value.real;
    if (!(real >= 0 && real <= static_cast<double>(kInt32Max))) {
      problem = std::string("field '") + kKeys[key] + "': " + value.quoted() + " is out of range " +
                range(0, kInt32Max) + " seconds since 1970" + use;
      return fallback;
    }
    return static_cast<std::int64_t>(std::llround(real * 1000.0));
  }
};

}  // namespace

const char* const* alarmKeys() { return kKeys; }

std::string tooLongLine() {
  return "longer than " + std::to_string(kMostAlarmLineBytes) + " bytes (1 MiB), the most a line may hold";
}

bool parseCsn(std::string_view text, std::int32_t& csn, std::string& problem) {
  // Read as the `csn` of a line: JSON numbers only, which are decimal. JSON
  // allows blanks around a number, an option or a YAML value holds none.
  const bool numeral = !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string_view::npos &&
                       (text[0] == '-' || std::isdigit(static_cast<unsigned char>(text[0])));
  const std::string line = "{\"csn\":" + std::string(numeral ? text : "null") + "}";
  LineFields fields;
  Json slow;
  bool isObject = false;
  if (!readFast(line, fields, isObject)) {
    fields = LineFields();
    if (!readSlow(line, slow, fields, isObject)) isObject = false;
  }
  if (!isObject || !fields.values[kCsn].isNumber()) {
    problem = "'" + std::string(text) + "' is not a decimal whole number";
    return false;
  }
  FieldReader field{fields, {}};
  const std::int64_t number = field.integer(kCsn, true);
  if (!field.problem.empty()) {
    problem = field.problem.substr(field.problem.find(": ") + 2);  // without "field 'csn'"
    return false;
  }
  csn = static_cast<std::int32_t>(number);
  return true;
}

bool parseAlarmLine(std::string_view line, RecordedAlarm& recorded, std::string& problem) {
  LineFields fields;
  Json slow;  // holds the values of a line only the JSON library takes
  bool isObject = false;
  if (!readFast(line, fields, isObject)) {
    fields = LineFields();
    if (!readSlow(line, slow, fields, isObject)) isObject = false;
  }
  if (!isObject) {
    problem = *fields.notObject ? std::string("not a JSON object (") + fields.notObject + ")" : notJson(line);
    return false;
  }
  if (fields.repeated) {
    problem = "field '" + fields.repeatedKey + "': given twice";
    return false;
  }
  // A mistyped key would otherwise leave its field at the default unnoticed;
  // of several, the first in byte order is named.
  if (!fields.unknown.empty()) {
    problem = unknownKey(std::string(*std::min_element(fields.unknown.begin(), fields.unknown.end())));
    return false;
  }
  FieldReader field{fields, {}};
  // A record no one else holds is filled again, its texts keeping their capacity.
  Korvufm::AlmHandle alarm;
  if (recorded.alarm.useCount() == 1) {
    alarm = std::move(recorded.alarm);
    alarm->reset();
  } else {
    alarm = Korvufm::makeAlarm();
  }
  recorded.alarm = Korvufm::AlmHandle();
  Korvufm::AlmRecord_t& r = *alarm;
  r.lCsn = static_cast<std::int32_t>(field.integer(kCsn, true));
  r.setGroupId(static_cast<std::int32_t>(field.integer(kGroup, true)));
  r.lAlarmId = static_cast<std::int32_t>(field.integer(kAlarm, true));
  r.cRecordType = static_cast<std::int8_t>(field.integer(kKind, false, -128, 127, Korvufm::ALM_KIND_FAULT));
  r.cLevel = static_cast<char>(field.integer(kLevel, false, 0, 127, r.cLevel));
  r.lNeType = static_cast<std::int32_t>(field.integer(kNeType, false));
  field.text(kNeFdn, r.strNeFdn);
  field.text(kFdn, r.strFdn);
  r.lDevCsn = static_cast<std::int32_t>(field.integer(kDevCsn, false));
  field.text(kLocation, r.strLocation);
  // The record's other texts are set by copy, which keeps their capacity too.
  thread_local std::string text;
  field.text(kAppend, text);
  r.setAddtionalText(text);
  if (field.has(kDelim)) r.setIntExtParam(1, 14, static_cast<std::int32_t>(field.integer(kDelim, false)));
  r.setOccurUtcTime(static_cast<std::int32_t>(field.wholeSeconds(kOccurUtc)));
  // Without either time the alarm would have occurred and arrived in 1970.
  if (field.problem.empty() && !field.has(kOccurUtc) && !field.has(kAt)) {
    field.problem = "field 'occur_utc': missing (an alarm needs occur_utc or at)";
  }
  r.setOccurNeTime(static_cast<std::int32_t>(field.integer(kOccurNe, false)));
  r.setOccurDst(static_cast<std::int32_t>(field.integer(kOccurDst, false)));
  r.cCleared = static_cast<char>(field.integer(kCleared, false) != 0);
  r.setClearUtcTime(static_cast<std::int32_t>(field.wholeSeconds(kClearUtc)));
  r.setClearNeTime(static_cast<std::int32_t>(field.integer(kClearNe, false)));
  r.setClearDst(static_cast<std::int32_t>(field.integer(kClearDst, false)));
  field.text(kRootId, text);
  r.setRootId(text);
  field.text(kCorrId, text);
  r.setAlmCorrId(text);
  r.lMark = static_cast<std::int32_t>(field.integer(kMarker, false));
  r.lState = static_cast<std::int32_t>(field.integer(kState, false));
  // Without `at` the alarm arrives when it occurred (or, read in file order,
  // with the alarm above it), which must then be a time `at` could hold: the
  // engines' clock never runs before 1970.
  const bool atGiven = field.has(kAt);
  const std::int64_t at =
      atGiven ? field.seconds(kAt, 0) : field.seconds(kOccurUtc, 0, " for the arrival ('at' is absent)");
  if (!field.problem.empty()) {
    problem = field.problem;
    return false;
  }
  r.setArrivedUtcTime(static_cast<std::int32_t>(at / 1000));
  recorded.alarm = alarm;
  recorded.atMillis = at;
  recorded.atGiven = atGiven;
  return true;
}

}  // namespace fmcorr
