// Reads one rule definition (the XML of a <rule> element) into a formal
// rule. Lenient by design: words that name nothing become code 0 and
// unknown attributes are ignored, since the text generator rejects bad
// codes itself and the rule file loader reports the rest to the author.
#pragma once

#include <string>

#include "host/CorrelateRule.h"

namespace Korvufm {

// Fills `formal` (ruleNo left 0 for the caller) and returns true; returns
// false with a reason in `why` when the text is not a <rule> element, a
// number cannot be read, a required number is missing or an object number
// lies outside the letters a to z (1 to 26).
bool readRuleDefinition(const std::string& xml, RuleFormal_t& formal, std::string& why);

// Escapes & < > " ' as XML does: texts that the generator unescapes again
// (location and additional-information values and patterns) travel escaped.
std::string escapeXmlText(const std::string& text);

}  // namespace Korvufm
