// The small pieces every part of a generated rule text is made of: the
// stream it is written to, the variable letter of an object number and a
// quoted string literal.
#pragma once

#include <locale>
#include <sstream>
#include <string>

namespace Korvufm {

// Where rule text is written. Numbers take the rule language's form (no
// grouping, '-' and digits only) whatever locale the host process installed
// globally: a grouped "1,001" would make the rule unreadable.
class RuleTextStream : public std::ostringstream {
 public:
  RuleTextStream() { imbue(std::locale::classic()); }
};

// Object numbers 1 to 26 name the variables a to z.
constexpr long kFirstRuleObject = 1;
constexpr long kLastRuleObject = 26;

inline bool isRuleObjectNumber(long objId) { return objId >= kFirstRuleObject && objId <= kLastRuleObject; }

// The letter of a valid object number (see isRuleObjectNumber).
inline char ruleObjectLetter(long objId) { return "0abcdefghijklmnopqrstuvwxyz"[objId]; }

// Whether `text` is a plain decimal number (an optional minus, then digits):
// the values a rule text carries unquoted must be, or they would become
// statements of the rule.
inline bool isRuleTextNumber(const std::string& text) {
  std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
  if (at == text.size() || text.size() - at > 18) return false;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
  }
  return true;
}

// `text` as a string literal of the rule language: a quote, a backslash or a
// line feed in an operator's value must not end the string and let the rest
// of the value become statements of the rule.
inline std::string ruleTextLiteral(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    if (c == '"')
      literal += "\\\"";
    else if (c == '\\')
      literal += "\\\\";
    else if (c == '\n')
      literal += "\\n";
    else
      literal += c;
  }
  literal += '"';
  return literal;
}

}  // namespace Korvufm
