// The words of the rule definition format and their numeric codes: fields,
// operators and actions of <condition> and <action>, and the strict reading
// of the numbers that the format holds.
#pragma once

#include <string>

namespace Korvufm {

// The code of a word ("nefdn" -> 2). A decimal number is taken as the code
// itself, known or not, so that hand-written codes pass through; a word
// that names nothing (or is empty) yields 0.
long ruleFieldCode(const std::string& word);
long ruleOperatorCode(const std::string& word);
long ruleActionCode(const std::string& word);

// Whether a code names a field, operator or action of the format.
bool isRuleFieldCode(long code);
bool isRuleOperatorCode(long code);
bool isRuleActionCode(long code);

// The word of a known code, or "" for an unknown one.
std::string ruleFieldWord(long code);
std::string ruleOperatorWord(long code);
std::string ruleActionWord(long code);

// Reads a whole 32-bit signed decimal number: an optional minus sign and
// digits, nothing before or after. False (and `out` untouched) otherwise.
bool readRuleNumber(const std::string& text, long& out);

}  // namespace Korvufm
