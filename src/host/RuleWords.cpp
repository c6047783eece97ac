// The words of the rule definition format and their numeric codes.
#include "host/RuleWords.h"

#include <cstdint>
#include <limits>

namespace Korvufm {

namespace {

// Maps the words of rule definitions to numeric codes and back through three constant tables, one
// each for fields, operators and actions. Reading accepts either a word or a plain number, and
// does not check that a number is in the table; the is...Code() functions make that check. No
// table uses code 0, which leaves it free to mean that the text was not understood.
struct Word {
  const char* text;
  long code;
};

constexpr Word kFields[] = {
    {"netype", 1},     {"nefdn", 2},       {"occurtime", 3},     {"location", 4},
    {"appendinfo", 5}, {"location-ex", 6}, {"appendinfo-ex", 7}, {"fdn", 10},
};
constexpr Word kOperators[] = {{"eq", 1}, {"ne", 2}, {"lt", 3}, {"gt", 4}, {"nested", 5}};
constexpr Word kActions[] = {{"raise-level", 1}, {"set-level", 2}, {"mask", 3}, {"discard", 4}};

template <std::size_t N>
long codeOf(const Word (&words)[N], const std::string& text) {
  // The match is exact, including case. "mask" gives 3 by the action table, "3" gives 3 as a
  // number, "99" gives 99 although no word has it, and "Mask" gives 0.
  for (const Word& w : words)
    if (text == w.text) return w.code;
  long number = 0;
  return readRuleNumber(text, number) ? number : 0;
}

template <std::size_t N>
const Word* findCode(const Word (&words)[N], long code) {
  for (const Word& w : words)
    if (w.code == code) return &w;
  return nullptr;
}

template <std::size_t N>
std::string wordOf(const Word (&words)[N], long code) {
  const Word* w = findCode(words, code);
  // An unknown code gives an empty string, which no table entry has as its word.
  return w ? w->text : "";
}

}  // namespace

long ruleFieldCode(const std::string& word) { return codeOf(kFields, word); }
long ruleOperatorCode(const std::string& word) { return codeOf(kOperators, word); }
long ruleActionCode(const std::string& word) { return codeOf(kActions, word); }

bool isRuleFieldCode(long code) { return findCode(kFields, code) != nullptr; }
bool isRuleOperatorCode(long code) { return findCode(kOperators, code) != nullptr; }
bool isRuleActionCode(long code) { return findCode(kActions, code) != nullptr; }

std::string ruleFieldWord(long code) { return wordOf(kFields, code); }
std::string ruleOperatorWord(long code) { return wordOf(kOperators, code); }
std::string ruleActionWord(long code) { return wordOf(kActions, code); }

bool readRuleNumber(const std::string& text, long& out) {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) pos = 1;
  // Rejects both the empty text and a lone "-". `out` is written only on success.
  if (pos == text.size()) return false;
  // Accumulate as a negative number so that the lowest value fits too.
  const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return false;
    value = value * 10 - (c - '0');
    // Testing after each digit keeps the 64-bit value from overflowing however long the text is.
    if (value < lowest) return false;
  }
  if (!negative) {
    // "2147483648" passes the loop, since its negative is the lowest 32-bit value, and is refused
    // only here; "-2147483648" is accepted.
    if (-value > std::numeric_limits<std::int32_t>::max()) return false;
    value = -value;
  }
  out = static_cast<long>(value);
  return true;
}

}  // namespace Korvufm
