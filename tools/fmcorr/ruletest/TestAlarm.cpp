// Inline alarms of rule tests: both forms share one table of keys, so a terse
// alarm and a YAML map alarm mean the same.
#include "ruletest/TestAlarm.h"

#include <cctype>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "common/AlarmFile.h"

namespace fmcorr {

namespace {

enum class Type {
  Csn,      // read as the alarm file reads a CSN
  Whole,    // a 32-bit whole number
  Time,     // seconds since 1970, or "+N" after the origin
  Arrival,  // the same with fractions
  Text,
  Kind,   // a record kind, or "fault" / "clear"
  Alarm,  // an alarm ID, or "GROUP/ALARM"
};

// A row ties the key a test writes to the key the alarm line holds. Two rows may share a field, as
// `ne` and `ne_fdn` do, so repeats have to be looked for by field, not by name.
struct Key {
  const char* name;
  const char* field;  // the key of the alarm line
  Type type;
};

// The keys of an alarm line (docs/fmcorr.md, "Alarms"), in the order lines are written,
// and `ne` for ne_fdn.
const Key kKeys[] = {
    {"csn", "csn", Type::Csn},
    {"group", "group", Type::Whole},
    {"alarm", "alarm", Type::Alarm},
    {"kind", "kind", Type::Kind},
    {"level", "level", Type::Whole},
    {"ne_type", "ne_type", Type::Whole},
    {"ne_fdn", "ne_fdn", Type::Text},
    {"ne", "ne_fdn", Type::Text},
    {"fdn", "fdn", Type::Text},
    {"dev_csn", "dev_csn", Type::Whole},
    {"location", "location", Type::Text},
    {"append", "append", Type::Text},
    {"delim", "delim", Type::Whole},
    {"occur_utc", "occur_utc", Type::Time},
    {"occur_ne", "occur_ne", Type::Time},
    {"occur_dst", "occur_dst", Type::Whole},
    {"cleared", "cleared", Type::Whole},
    {"clear_utc", "clear_utc", Type::Time},
    {"clear_ne", "clear_ne", Type::Time},
    {"clear_dst", "clear_dst", Type::Whole},
    {"root_id", "root_id", Type::Text},
    {"corr_id", "corr_id", Type::Text},
    {"marker", "marker", Type::Whole},
    {"state", "state", Type::Whole},
    {"at", "at", Type::Arrival},
};

// The match is exact, case included; nullptr means the key is unknown, which makeAlarmLine reports
// as an error.
const Key* findKey(const std::string& name) {
  for (const Key& key : kKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

// The limit of 18 digits keeps std::stoll from throwing: the largest 64-bit value has 19. Empty
// text is refused too, so a lone "-" or "+" fails in the callers.
bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A leading minus is taken but a plus is not: "-5" gives -5, "+5" fails. 2147483648 is read and
// then fails the 32-bit check, so `value` may have been written although the result is false.
bool wholeNumber(const std::string& text, std::int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (!allDigits(digits)) return false;
  value = std::stoll(digits) * (negative ? -1 : 1);
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// "+1.5" with `fractions` gives relative true and 1500 ms, still counted from the start: adding
// the origin is left to the caller. Without `fractions`, any dot is refused.
bool parseTestSeconds(const std::string& text, bool fractions, std::int64_t& millis, bool& relative) {
  relative = !text.empty() && text[0] == '+';
  const std::string number = relative ? text.substr(1) : text;
  const std::size_t dot = number.find('.');
  const std::string whole = number.substr(0, dot);
  const std::string part = dot == std::string::npos ? "" : number.substr(dot + 1);
  if (!allDigits(whole) ||
      (dot != std::string::npos && (!fractions || part.empty() || part.size() > 3 || !allDigits(part)))) {
    return false;
  }
  // The fraction is padded on the right to three digits before it is read as milliseconds: "1.5"
  // reads "500" and gives 1500, "1.05" reads "050" and gives 1050.
  millis =
      std::stoll(whole) * 1000 + (part.empty() ? 0 : std::stoll(part + std::string(3 - part.size(), '0')));
  return millis / 1000 <= std::numeric_limits<std::int32_t>::max();
}

// Only the first '=' of a word parts key from value, so "ne=NE=1" gives the value "NE=1". Fields
// are appended as they are read; those before a bad word remain in `fields` when this returns
// false.
bool splitTerseAlarm(const std::string& text, std::vector<AlarmField>& fields, std::string& error) {
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at == text.size()) return true;
    const std::size_t equals = text.find('=', at);
    // Runs to the first blank or to the '=', whichever comes first. In "foo bar=1" it stops at the
    // blank after "foo", short of the '=' found, and that shows "foo" to have none of its own.
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && end != equals) ++end;
    // An '=' with no key before it, as in "=5", is refused here too. The loop then extends `end`
    // to the next blank, so that the message names the whole word.
    if (equals == std::string::npos || end != equals || equals == at) {
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
      error = "'" + text.substr(at, end - at) + "' is not key=value";
      return false;
    }
    AlarmField field{text.substr(at, equals - at), ""};
    at = equals + 1;
    if (at < text.size() && (text[at] == '\'' || text[at] == '"')) {
      // The value ends at the next quote of the same sort, so the other sort may stand inside it;
      // there is no escape for a quote.
      const std::size_t close = text.find(text[at], at + 1);
      if (close == std::string::npos) {
        error = "alarm key '" + field.key + "': the quote is not closed";
        return false;
      }
      field.value = text.substr(at + 1, close - at - 1);
      at = close + 1;
      if (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) {
        error = "alarm key '" + field.key + "': a blank must follow the closing quote";
        return false;
      }
    } else {
      // With no blank left, find_first_of gives npos, which min turns into the end of the text.
      // "append=" at the end gives an empty value.
      const std::size_t stop = std::min(text.size(), text.find_first_of(" \t\r\n", at));
      field.value = text.substr(at, stop - at);
      at = stop;
    }
    fields.push_back(std::move(field));
  }
}

// Reads each field by its key's type, fills in the times and names left out, then writes the line
// in table order, whatever order the test used.
bool makeAlarmLine(const std::vector<AlarmField>& fields, std::int64_t previousAtMillis, InlineAlarm& alarm,
                   std::string& error) {
  std::map<std::string, nlohmann::json> values;  // by the key of the alarm line
  auto set = [&](const std::string& key, const char* field, nlohmann::json value) {
    // emplace leaves an existing entry alone and reports it, so `ne` with `ne_fdn`, or `group=1`
    // with `alarm=1/100`, is an error and not a silent override.
    if (!values.emplace(field, std::move(value)).second) {
      error = "alarm key '" + key + "': '" + field + "' is given twice";
      return false;
    }
    return true;
  };
  // -1 stands for no `at` given; a time is read without a minus sign.
  std::int64_t atMillis = -1;
  for (const AlarmField& given : fields) {
    const Key* key = findKey(given.key);
    if (!key) {
      error = "alarm key '" + given.key + "': not a key of an alarm line";
      return false;
    }
    const std::string why = "alarm key '" + given.key + "': ";
    std::int64_t number = 0;
    bool relative = false;
    bool ok = true;
    switch (key->type) {
      case Type::Text:
        ok = set(given.key, key->field, given.value);
        break;
      case Type::Csn: {
        std::int32_t csn = 0;
        std::string problem;
        if (!parseCsn(given.value, csn, problem)) {
          error = why + problem;
          return false;
        }
        ok = set(given.key, key->field, csn);
        break;
      }
      case Type::Whole:
        if (!wholeNumber(given.value, number)) {
          error = why + "'" + given.value + "' is not a 32-bit whole number";
          return false;
        }
        ok = set(given.key, key->field, number);
        break;
      case Type::Kind:
        if (given.value == "fault" || given.value == "clear") {
          number = given.value == "fault" ? 1 : 2;
        } else if (!wholeNumber(given.value, number)) {
          error = why + "'" + given.value + "' is not a record kind (fault, clear or a number)";
          return false;
        }
        ok = set(given.key, key->field, number);
        break;
      case Type::Alarm: {
        const std::size_t slash = given.value.find('/');
        std::int64_t group = 0;
        // "1/100" is read as group 1 and alarm 100, "100" as the alarm alone, with the group left
        // to its own key.
        if (slash == std::string::npos ? !wholeNumber(given.value, number)
                                       : !wholeNumber(given.value.substr(0, slash), group) ||
                                             !wholeNumber(given.value.substr(slash + 1), number)) {
          error = why + "'" + given.value + "' is not an alarm ID or GROUP/ALARM";
          return false;
        }
        ok = (slash == std::string::npos || set(given.key, "group", group)) &&
             set(given.key, key->field, number);
        break;
      }
      case Type::Time:
      case Type::Arrival: {
        std::int64_t millis = 0;
        if (!parseTestSeconds(given.value, key->type == Type::Arrival, millis, relative)) {
          error = why + "'" + given.value + "' is not a time (seconds since 1970, or +N after the start)";
          return false;
        }
        // "+5" becomes 1767225605 seconds, held in milliseconds.
        if (relative) millis += kTestOriginSeconds * 1000;
        if (key->type == Type::Arrival) {
          atMillis = millis;
          // Whole seconds are written as an integer, others as a decimal: 1767225601500 ms gives
          // 1767225601.5.
          ok = set(given.key, key->field,
                   millis % 1000 == 0 ? nlohmann::json(millis / 1000)
                                      : nlohmann::json(static_cast<double>(millis) / 1000.0));
        } else {
          ok = set(given.key, key->field, millis / 1000);
        }
        break;
      }
    }
    if (!ok) return false;
  }
  // Checked after all the fields, since `group` may have come from its own key or from
  // GROUP/ALARM.
  for (const char* required : {"csn", "group", "alarm"}) {
    if (!values.count(required)) {
      error = std::string("alarm key '") + required + "': missing" +
              (std::string(required) == "group" ? " (alarm=GROUP/ALARM gives both)" : "");
      return false;
    }
  }
  // The alarm arrives when it occurs, or with the alarm before it.
  if (atMillis < 0) {
    // With occur_utc=+10 and no `at`, the alarm arrives at +10, whatever the alarm before it did.
    atMillis = values.count("occur_utc") ? values["occur_utc"].get<std::int64_t>() * 1000 : previousAtMillis;
    values["at"] = atMillis % 1000 == 0 ? nlohmann::json(atMillis / 1000)
                                        : nlohmann::json(static_cast<double>(atMillis) / 1000.0);
  }
  // Needs the arrival settled above. The fraction is dropped: at=+1.5 gives an occur_utc of
  // 1767225601.
  if (!values.count("occur_utc")) values["occur_utc"] = atMillis / 1000;
  // An alarm on the NE itself, or on a part of the NE its FDN begins with.
  if (values.count("ne_fdn") && !values.count("fdn")) values["fdn"] = values["ne_fdn"];
  // "NE=1,Board=2" gives the NE "NE=1"; an FDN without a comma is taken whole.
  if (values.count("fdn") && !values.count("ne_fdn")) {
    const std::string fdn = values["fdn"].get<std::string>();
    values["ne_fdn"] = fdn.substr(0, fdn.find(','));
  }
  nlohmann::ordered_json line;
  // The contains test passes over the second row of a shared field, already written by the first.
  for (const Key& key : kKeys) {
    auto found = values.find(key.field);
    if (found != values.end() && !line.contains(key.field)) line[key.field] = found->second;
  }
  // Indent -1 keeps the alarm on one line. Bytes that are not valid UTF-8 are replaced, where dump
  // would by default throw.
  alarm.line = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  alarm.csn = static_cast<long>(values["csn"].get<std::int64_t>());
  alarm.atMillis = atMillis;
  return true;
}

}  // namespace fmcorr
