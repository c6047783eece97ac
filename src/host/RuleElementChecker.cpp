// Checks one <rule> element of a rule file.
#include "RuleElementChecker.h"

#include <cstring>
#include <initializer_list>
#include <map>
#include <sstream>

#include "host/CorRuleLog.h"
#include "host/RuleWords.h"

namespace Korvufm {

namespace {

// Checks a rule element of a rule file and, when nothing is wrong, fills a CorrelateRule_t from
// it. The checker starts a fresh OneRuleCheck for each element; that object gathers counts,
// declared objects and alarm kinds while it goes through the rule's attributes, then the object
// children, then the conditions and actions, and finally the limits on the whole. A problem does
// not stop the check: each is appended to the caller's list with file, line and rule ID, so one
// pass can report several. Success means that the list did not grow.
constexpr long kLastObjectNumber = 26;  // objects are named a to z
constexpr std::size_t kMaxKindsText = 200;
constexpr long kHighestLevel = 127;  // a level is a char

enum Field : long { kNeType = 1, kNeFdn = 2, kOccurTime = 3, kFdn = 10 };
enum Operator : long { kEq = 1, kNe = 2, kLt = 3, kGt = 4, kNested = 5 };
enum Action : long { kSetLevel = 2 };

// The operators the text generator writes for each field.
bool operatorAllowed(long field, long op) {
  // NE type falls under default, so it takes equal and not-equal alone; nesting is for the two FDN
  // fields, less and greater for the occurrence time.
  switch (field) {
    case kNeFdn:
    case kFdn:
      return op == kEq || op == kNe || op == kNested;
    case kOccurTime:
      return op == kEq || op == kNe || op == kLt || op == kGt;
    default:
      return op == kEq || op == kNe;
  }
}

bool allDigits(const std::string& text) {
  // Without this an empty text would pass the loop and count as a number.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int twoDigits(const std::string& text, std::size_t pos) {
  // pos and pos + 1 must lie inside text and hold digits; occurTimeReadable checks both before it
  // calls.
  return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

// The time type digit, one separator, then a number (types 4 and 5) or
// date and time as YYYYMMDDhhmmss.
bool occurTimeReadable(const std::string& value) {
  // The size test comes first because value[0] and value[1] are read next; three characters are
  // the least that leave something after the separator. The separator may be any character but a
  // digit.
  if (value.size() < 3 || value[0] < '0' || value[0] > '9' || (value[1] >= '0' && value[1] <= '9'))
    return false;
  const std::string time = value.substr(2);
  if (value[0] == '4' || value[0] == '5') {
    long seconds = 0;
    // allDigits rules out a sign and blanks before readRuleNumber gets the text: "4,3600" passes,
    // "4,-5" does not.
    return allDigits(time) && readRuleNumber(time, seconds);
  }
  if (time.size() != 14 || !allDigits(time)) return false;
  // For "1,20260101120000" time is "20260101120000": digits 4 and 5 give month 1, 6 and 7 day 1, 8
  // and 9 hour 12, and the rest zero minutes and seconds. The year in digits 0 to 3 is not tested.
  const int month = twoDigits(time, 4), day = twoDigits(time, 6);
  const int hour = twoDigits(time, 8), minute = twoDigits(time, 10), second = twoDigits(time, 12);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

bool isBlank(const char* text) {
  for (; *text; ++text)
    if (!std::strchr(" \t\r\n", *text)) return false;
  return true;
}

// The check of one element; collects the problems of one rule.
class OneRuleCheck {
 public:
  // Keeps references to all its arguments, so they must outlive the check. m_first holds the
  // length of the shared list at the start, since problems of earlier rules may already be in it.
  OneRuleCheck(const std::string& file, const XmlSourceLines& lines, const XmlNulTexts& nulTexts,
               const RuleRestrict_t& restrict, std::vector<RuleFileProblem>& problems)
      : m_file(file),
        m_lines(lines),
        m_nulTexts(nulTexts),
        m_restrict(restrict),
        m_problems(problems),
        m_first(problems.size()) {}

  // Serves for one element: counts and declarations are not reset, so a second call would add to
  // the first. When it returns false, rule may be partly filled and ruleDefine is not set from
  // this element.
  bool run(const pugi::xml_node& element, CorrelateRule_t& rule) {
    checkRuleAttributes(element, rule);
    rule.ruleId = CorRuleID_t(m_ruleId);
    checkChildren(element);
    checkWhole(element);
    if (m_problems.size() != m_first) return false;
    std::ostringstream define;
    element.print(define, "", pugi::format_raw);
    rule.ruleDefine = define.str();
    rule.AlmInfos.clear();
    rule.convertClassKey();
    return true;
  }

 private:
  // kAbsent and kBad are kept apart because an absent 'related' means no related object, while an
  // unreadable one leaves that open.
  enum class Read { kAbsent, kBad, kOk };

  void report(int line, const std::string& where, const std::string& message) {
    m_problems.push_back({m_file, line, m_ruleId, where, message});
  }

  void checkAttributes(const pugi::xml_node& el, std::initializer_list<const char*> known,
                       const std::string& where) {
    for (const pugi::xml_attribute& attr : el.attributes()) {
      // Read on, the value would end at the NUL.
      if (m_nulTexts.has(attr))
        report(m_lines.lineOf(attr, el), where,
               std::string("attribute '") + attr.name() + "': holds a NUL byte (&#0;)");
      bool isKnown = false;
      for (const char* name : known) isKnown = isKnown || std::strcmp(attr.name(), name) == 0;
      if (!isKnown)
        report(m_lines.lineOf(attr, el), where, std::string("unknown attribute '") + attr.name() + "'");
    }
  }

  Read number(const pugi::xml_node& el, const char* name, const std::string& where, bool required,
              long& out) {
    const pugi::xml_attribute attr = el.attribute(name);
    if (!attr) {
      // out is left as it was, so callers set their default before the call.
      if (required) report(m_lines.lineOf(el), where, std::string("missing attribute '") + name + "'");
      return Read::kAbsent;
    }
    if (!readRuleNumber(attr.value(), out)) {
      const std::string text = attr.value();
      // Tells a number too large from a word: "-99999999999999999999" is all digits after the sign
      // and so out of range, "12a" is not a number. On an empty text, text[0] is the terminating
      // NUL, which std::string allows.
      const bool digits = allDigits(text[0] == '-' ? text.substr(1) : text);
      report(m_lines.lineOf(attr, el), where,
             std::string("attribute '") + name + "': '" + text +
                 (digits ? "' is out of range" : "' is not a number"));
      return Read::kBad;
    }
    return Read::kOk;
  }

  // A required word attribute; 0 when absent (reported) or unknown (reported as `what`).
  long word(const pugi::xml_node& el, const char* name, const std::string& where, const char* what,
            long (*codeOf)(const std::string&), bool (*known)(long)) {
    const pugi::xml_attribute attr = el.attribute(name);
    if (!attr) {
      report(m_lines.lineOf(el), where, std::string("missing attribute '") + name + "'");
      return 0;
    }
    // codeOf and known come from the caller, so one function serves fields, operators and actions.
    // The 0 returned for a bad word lets the caller leave out checks that build on it.
    const long code = codeOf(attr.value());
    if (known(code)) return code;
    report(m_lines.lineOf(attr, el), where, std::string("unknown ") + what + " '" + attr.value() + "'");
    return 0;
  }

  void checkRuleAttributes(const pugi::xml_node& el, CorrelateRule_t& rule) {
    // The ID first, so that every later problem names the rule.
    long id = 0;
    if (number(el, "id", "", true, id) == Read::kOk) {
      // An ID below 1 leaves m_ruleId at 0, which the rule's later reports then carry.
      if (id >= 1)
        m_ruleId = id;
      else
        report(m_lines.lineOf(el.attribute("id"), el), "", "attribute 'id': rule IDs start at 1");
    }
    checkAttributes(el, {"id", "name", "period", "priority", "state"}, "");
    if (number(el, "period", "", true, rule.period) == Read::kOk && rule.period < 0)
      report(m_lines.lineOf(el.attribute("period"), el), "",
             "attribute 'period': '" + std::to_string(rule.period) + "' is negative");
    rule.priority = 0;
    number(el, "priority", "", false, rule.priority);
    rule.ruleName = el.attribute("name").value();
    rule.state = ENABLE;
    if (const pugi::xml_attribute state = el.attribute("state")) {
      const std::string text = state.value();
      if (text == "enable" || text == "1")
        rule.state = ENABLE;
      else if (text == "disable" || text == "0")
        rule.state = DISABLE;
      else
        report(m_lines.lineOf(state, el), "", "unknown state '" + text + "' (enable or disable)");
    }
  }

  void checkNoChildren(const pugi::xml_node& el, const std::string& where) {
    for (const pugi::xml_node& child : el.children()) {
      // A text with a NUL reads cut there: " &#0;x" looks blank, so m_nulTexts is asked as well.
      // Plain blank text between the tags is let through.
      if (child.type() == pugi::node_element)
        report(m_lines.lineOf(child), where, std::string("unknown element <") + child.name() + ">");
      else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) &&
               (!isBlank(child.value()) || m_nulTexts.has(child)))
        report(m_lines.lineOf(child), where, "unexpected text");
    }
  }

  // Objects first, so that conditions and actions may name objects declared after them.
  void checkChildren(const pugi::xml_node& rule) {
    // The count goes up with each object element, valid or not, and numbers it in reports: the
    // second is "object 2". checkWhole later compares the same count with the limit.
    for (const pugi::xml_node& child : rule.children("object"))
      checkObject(child, "object " + std::to_string(++m_objects));
    for (const pugi::xml_node& child : rule.children()) {
      const char* name = child.name();
      if (child.type() == pugi::node_element) {
        if (std::strcmp(name, "condition") == 0)
          checkCondition(child, "condition " + std::to_string(++m_conditions));
        else if (std::strcmp(name, "action") == 0)
          checkAction(child, "action " + std::to_string(++m_actions));
        else if (std::strcmp(name, "object") != 0)
          report(m_lines.lineOf(child), "", std::string("unknown element <") + name + ">");
      } else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) &&
                 (!isBlank(child.value()) || m_nulTexts.has(child))) {
        report(m_lines.lineOf(child), "", "unexpected text");
      }
    }
  }

  void checkObject(const pugi::xml_node& el, const std::string& where) {
    checkAttributes(el, {"id", "group", "alarm"}, where);
    checkNoChildren(el, where);
    long id = 0;
    AlarmInfo_t kind;
    const Read idRead = number(el, "id", where, true, id);
    const Read groupRead = number(el, "group", where, true, kind.groupId);
    const Read alarmRead = number(el, "alarm", where, true, kind.alarmId);
    // The generator binds one kind per object element, duplicates included.
    if (groupRead == Read::kOk && alarmRead == Read::kOk)
      m_kinds.push_back(kind);
    else
      m_kindsComplete = false;
    // The kind is recorded before the ID is judged, so an object with a bad ID still counts
    // towards the length of the kinds text.
    if (idRead != Read::kOk) return;
    const int line = m_lines.lineOf(el.attribute("id"), el);
    if (id < 1 || id > kLastObjectNumber) {
      report(line, where, "attribute 'id': object numbers run from 1 to 26");
      return;
    }
    const auto earlier = m_declared.find(id);
    if (earlier != m_declared.end()) {
      report(line, where,
             "object " + std::to_string(id) + " is declared twice (first on line " +
                 std::to_string(earlier->second) + ")");
      return;
    }
    // Reached by the first valid declaration alone, so a duplicate's report points to that line
    // and m_declared holds numbers from 1 to 26.
    m_declared[id] = line;
  }

  void checkDeclared(const pugi::xml_node& el, const char* name, long object, const std::string& where) {
    // An object whose own ID was refused is missing from m_declared, so a condition or action that
    // names it is reported as well.
    if (m_declared.count(object)) return;
    report(m_lines.lineOf(el.attribute(name), el), where,
           std::string("attribute '") + name + "': object " + std::to_string(object) + " is not declared");
  }

  void checkCondition(const pugi::xml_node& el, const std::string& where) {
    checkAttributes(el, {"object", "related", "field", "operator", "value", "pattern", "related-pattern"},
                    where);
    checkNoChildren(el, where);
    long object = 0, related = 0;
    if (number(el, "object", where, true, object) == Read::kOk) checkDeclared(el, "object", object, where);
    const Read relatedRead = number(el, "related", where, false, related);
    // A 'related' of 0 means the same as no attribute and needs no declaration.
    if (relatedRead == Read::kOk && related != 0) checkDeclared(el, "related", related, where);
    const long field = word(el, "field", where, "field", ruleFieldCode, isRuleFieldCode);
    const long op = word(el, "operator", where, "operator", ruleOperatorCode, isRuleOperatorCode);
    // Codes of 0 were reported by word(), so a bad word does not bring a second problem here.
    if (field != 0 && op != 0 && !operatorAllowed(field, op))
      report(m_lines.lineOf(el.attribute("operator"), el), where,
             "operator '" + std::string(el.attribute("operator").value()) + "' is not allowed for field '" +
                 el.attribute("field").value() + "'");
    // The constant is checked when the condition has no related object and the field is known; an
    // unreadable 'related' leaves open whether a value is needed.
    if (relatedRead == Read::kBad || related != 0 || field == 0) return;
    checkConstant(el, field, where);
  }

  // A condition without a related object compares with its value.
  void checkConstant(const pugi::xml_node& el, long field, const std::string& where) {
    const pugi::xml_attribute value = el.attribute("value");
    if (!value) {
      report(m_lines.lineOf(el), where, "a condition without 'related' needs a 'value'");
      return;
    }
    const std::string text = value.value();
    const int line = m_lines.lineOf(value, el);
    long number = 0;
    // Fields other than the four tested here accept any value, an empty one included.
    if (field == kNeType && !readRuleNumber(text, number))
      report(line, where, "NE type '" + text + "' is not a number");
    else if ((field == kNeFdn || field == kFdn) && text.empty())
      report(line, where, "attribute 'value': the FDN is empty");
    else if (field == kOccurTime && !occurTimeReadable(text))
      report(line, where,
             "occurrence time '" + text +
                 "' cannot be read: expected the time type digit, one separator and the date and time "
                 "(1,20260101120000), or for types 4 and 5 a number (4,3600)");
  }

  void checkAction(const pugi::xml_node& el, const std::string& where) {
    checkAttributes(el, {"type", "object", "value"}, where);
    checkNoChildren(el, where);
    long object = 0;
    if (number(el, "object", where, true, object) == Read::kOk) checkDeclared(el, "object", object, where);
    // Other actions need no value, and an absent or unknown type returns 0 and ends here too.
    if (word(el, "type", where, "action", ruleActionCode, isRuleActionCode) != kSetLevel) return;
    const pugi::xml_attribute value = el.attribute("value");
    // The tests below run in this order because level holds a number only after readRuleNumber
    // succeeds; 127 passes, 128 does not.
    long level = 0;
    if (!value)
      report(m_lines.lineOf(el), where, "set-level needs a 'value'");
    else if (!readRuleNumber(value.value(), level) || level < 0 || level > kHighestLevel)
      report(m_lines.lineOf(value, el), where,
             std::string("level '") + value.value() + "' is not a number from 0 to 127");
  }

  void checkWhole(const pugi::xml_node& el) {
    const int line = m_lines.lineOf(el);
    if (m_objects == 0) report(line, "", "the rule declares no objects");
    if (static_cast<std::size_t>(m_conditions) > m_restrict.maxConditions)
      report(line, "", "more than " + std::to_string(m_restrict.maxConditions) + " conditions");
    if (static_cast<std::size_t>(m_actions) > m_restrict.maxActions)
      report(line, "", "more than " + std::to_string(m_restrict.maxActions) + " actions");
    if (static_cast<std::size_t>(m_objects) > m_restrict.maxObjects)
      report(line, "", "more than " + std::to_string(m_restrict.maxObjects) + " objects");
    // With a kind missing from m_kinds the text would come out too short to judge.
    if (!m_kindsComplete) return;
    const std::size_t length = CCorRuleLog::Instance()->convertAlmInfo2String(m_kinds).size();
    if (length > kMaxKindsText)
      report(line, "",
             "the alarm kinds take " + std::to_string(length) + " characters as text, more than " +
                 std::to_string(kMaxKindsText));
  }

  const std::string& m_file;
  const XmlSourceLines& m_lines;
  const XmlNulTexts& m_nulTexts;
  const RuleRestrict_t& m_restrict;
  std::vector<RuleFileProblem>& m_problems;
  const std::size_t m_first;  // problems before this rule's
  long m_ruleId = 0;
  int m_objects = 0;
  int m_conditions = 0;
  int m_actions = 0;
  std::map<long, int> m_declared;  // object number to the line of its declaration
  std::list<AlarmInfo_t> m_kinds;  // one per object element, in document order
  bool m_kindsComplete = true;     // every object's kind could be read
};

}  // namespace

RuleElementChecker::RuleElementChecker(const std::string& file, const XmlSourceLines& lines,
                                       const XmlNulTexts& nulTexts, const RuleRestrict_t& restrict)
    : m_strFile(file), m_lines(lines), m_nulTexts(nulTexts), m_restrict(restrict) {}

bool RuleElementChecker::check(const pugi::xml_node& element, CorrelateRule_t& rule,
                               std::vector<RuleFileProblem>& problems) const {
  // The temporary lives until run() returns, so no state passes from one rule to the next and the
  // method can be const.
  return OneRuleCheck(m_strFile, m_lines, m_nulTexts, m_restrict, problems).run(element, rule);
}

}  // namespace Korvufm
