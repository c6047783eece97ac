// Reads one rule definition (the XML of a <rule> element) into a formal
// rule. Lenient by design: words that name nothing become code 0 and
// unknown attributes are ignored, since the text generator rejects bad
// codes itself and the rule file loader reports the rest to the author.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host/CorrelateRule.h"

namespace Korvufm {

// The attribute values and texts of `decoded` (parsed with pugixml's escapes
// from `xml`) into which a character reference put a NUL byte: pugixml
// decodes "&#0;" and its other spellings, and the value then reads cut there.
class XmlNulTexts {
 public:
  XmlNulTexts(const std::string& xml, const pugi::xml_document& decoded);

  bool has(const pugi::xml_attribute& attr) const;
  bool has(const pugi::xml_node& text) const;
  // Each such attribute with its element, in document order.
  const std::vector<std::pair<pugi::xml_node, pugi::xml_attribute>>& attributes() const {
    return m_attributes;
  }

 private:
  void walk(const pugi::xml_node& decoded, const pugi::xml_node& raw);

  std::vector<std::pair<pugi::xml_node, pugi::xml_attribute>> m_attributes;
  std::vector<pugi::xml_node> m_texts;
};

// Fills `formal` (ruleNo left 0 for the caller) and returns true; returns
// false with a reason in `why` when the text is not a <rule> element, a
// number cannot be read, a required number is missing, an object number
// lies outside the letters a to z (1 to 26) or a value holds a NUL byte.
bool readRuleDefinition(const std::string& xml, RuleFormal_t& formal, std::string& why);

}  // namespace Korvufm
