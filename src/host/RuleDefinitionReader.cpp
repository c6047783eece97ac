// Reads one rule definition into a formal rule.
#include "RuleDefinitionReader.h"

#include <cstdint>
#include <cstring>
#include <pugixml.hpp>

#include "host/RuleWords.h"
#include "host/XmlEscape.h"

namespace Korvufm {

namespace {

// Turns the XML text of one rule into a RuleFormal_t. The text is parsed, must hold a single
// top-level element named rule, and is searched for attribute values with a NUL before a value is
// used; then each object, condition and action child is read by its own function and appended to
// the formal rule. The first failure stops the read and leaves its reason in why. To find the
// NULs, XmlNulTexts parses the same text a second time without escapes and walks both trees in
// step.
constexpr long kLastObjectNumber = 26;  // objects are named a to z

// Reads attribute `name` of `node` as a number. An absent attribute takes
// `fallback` when there is one, else the read fails.
bool readNumber(const pugi::xml_node& node, const char* name, const long* fallback, long& out,
                std::string& why) {
  const pugi::xml_attribute attr = node.attribute(name);
  if (!attr) {
    if (fallback) {
      out = *fallback;
      return true;
    }
    why = std::string("<") + node.name() + "> without '" + name + "'";
    return false;
  }
  // Reached even when there is a fallback: a value that is present must be readable.
  if (!readRuleNumber(attr.value(), out)) {
    why = std::string("<") + node.name() + "> " + name + "='" + attr.value() + "' is not a number";
    return false;
  }
  return true;
}

bool checkObjectNumber(const pugi::xml_node& node, const char* name, long number, long lowest,
                       std::string& why) {
  // lowest is 0 for a related object, where 0 means none, and 1 elsewhere; so related=0 passes
  // while object=0 and object=27 fail.
  if (number >= lowest && number <= kLastObjectNumber) return true;
  why =
      std::string("<") + node.name() + "> " + name + "=" + std::to_string(number) + " cannot name an object";
  return false;
}

// Location and additional-information fields, whose texts are unescaped
// again by the generator.
bool isTextField(long field) { return field >= 4 && field <= 7; }

bool readObject(const pugi::xml_node& node, RuleFormal_t& formal, std::string& why) {
  RuleObjItem_t obj;
  // The || chain stops at the first failure, so why keeps that failure's reason and nothing is
  // appended to formal.objs.
  if (!readNumber(node, "id", nullptr, obj.objId, why) ||
      !readNumber(node, "group", nullptr, obj.almInfo.groupId, why) ||
      !readNumber(node, "alarm", nullptr, obj.almInfo.alarmId, why) ||
      !checkObjectNumber(node, "id", obj.objId, 1, why))
    return false;
  formal.objs.push_back(obj);
  return true;
}

bool readCondition(const pugi::xml_node& node, RuleFormal_t& formal, std::string& why) {
  static const long kNone = 0;
  RuleCondItem_t cond;
  if (!readNumber(node, "object", nullptr, cond.objId, why) ||
      !readNumber(node, "related", &kNone, cond.relObjId, why) ||
      !checkObjectNumber(node, "object", cond.objId, 1, why) ||
      !checkObjectNumber(node, "related", cond.relObjId, 0, why))
    return false;
  cond.field_id = ruleFieldCode(node.attribute("field").value());
  cond.oper_id = ruleOperatorCode(node.attribute("operator").value());
  // pugixml has already decoded these patterns, so they are escaped once more before they are
  // stored.
  cond.ownPattern = escapeXmlText(node.attribute("pattern").value());
  cond.relPattern = escapeXmlText(node.attribute("related-pattern").value());
  cond.value = node.attribute("value").value();
  // Needs the field code set above: fields 4 to 7 are stored escaped, other fields as decoded.
  if (isTextField(cond.field_id)) cond.value = escapeXmlText(cond.value);
  formal.conds.push_back(cond);
  return true;
}

bool readAction(const pugi::xml_node& node, RuleFormal_t& formal, std::string& why) {
  RuleActItem_t act;
  if (!readNumber(node, "object", nullptr, act.objId, why) ||
      !checkObjectNumber(node, "object", act.objId, 1, why))
    return false;
  act.actId = ruleActionCode(node.attribute("type").value());
  act.value = node.attribute("value").value();
  formal.acts.push_back(act);
  return true;
}

// True when pugixml decodes a character reference of `raw` (a value read
// without escapes) into a NUL byte. It reads the number into 32 bits without
// a bound, so "&#4294967296;" is one as well; "x" must be lower case.
bool referencesNul(const char* raw) {
  // Each "&#" is tried by itself and the search resumes one character on, so an unfinished
  // reference does not hide a later one.
  for (const char* at = std::strstr(raw, "&#"); at; at = std::strstr(at + 1, "&#")) {
    const bool hex = at[2] == 'x';
    const char* digit = at + (hex ? 3 : 2);
    std::uint32_t code = 0;
    bool anyDigit = false;
    for (;; ++digit) {
      const char lower = static_cast<char>(*digit | ' ');
      std::uint32_t value = 0;
      if (*digit >= '0' && *digit <= '9')
        value = static_cast<std::uint32_t>(*digit - '0');
      else if (hex && lower >= 'a' && lower <= 'f')
        value = static_cast<std::uint32_t>(lower - 'a' + 10);
      else
        break;
      // Unsigned arithmetic wraps modulo 2^32, as in pugixml: for "&#4294967296;" the tenth digit
      // turns 429496729 into 4294967290 + 6, which is 0.
      code = code * (hex ? 16u : 10u) + value;
      anyDigit = true;
    }
    // Without a digit or the closing ';' there is no reference: "&#;" and "&#0" do not count.
    if (anyDigit && *digit == ';' && code == 0) return true;
  }
  return false;
}

}  // namespace

XmlNulTexts::XmlNulTexts(const std::string& xml, const pugi::xml_document& decoded) {
  // The same text without escapes has the same nodes, its values as written.
  pugi::xml_document raw;
  if (!raw.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_escapes)) return;
  // The handles kept belong to decoded, which must therefore outlive this object; raw is needed
  // for the walk alone.
  walk(decoded, raw);
}

void XmlNulTexts::walk(const pugi::xml_node& decoded, const pugi::xml_node& raw) {
  if (decoded.type() == pugi::node_pcdata && referencesNul(raw.value())) m_texts.push_back(decoded);
  pugi::xml_attribute rawAttr = raw.first_attribute();
  for (pugi::xml_attribute attr = decoded.first_attribute(); attr && rawAttr;
       attr = attr.next_attribute(), rawAttr = rawAttr.next_attribute()) {
    if (referencesNul(rawAttr.value())) m_attributes.emplace_back(decoded, attr);
  }
  // Children come after the element's own attributes, which keeps m_attributes in document order.
  pugi::xml_node rawChild = raw.first_child();
  for (pugi::xml_node child = decoded.first_child(); child && rawChild;
       child = child.next_sibling(), rawChild = rawChild.next_sibling()) {
    walk(child, rawChild);
  }
}

bool XmlNulTexts::has(const pugi::xml_attribute& attr) const {
  for (const auto& found : m_attributes) {
    // Handles compare by identity, so an equal value elsewhere in the document does not match.
    if (found.second == attr) return true;
  }
  return false;
}

bool XmlNulTexts::has(const pugi::xml_node& text) const {
  for (const pugi::xml_node& found : m_texts) {
    if (found == text) return true;
  }
  return false;
}

bool readRuleDefinition(const std::string& xml, RuleFormal_t& formal, std::string& why) {
  // Clears what an earlier read left; after a failure formal may hold a part of the rule.
  formal = RuleFormal_t();
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    why = std::string("not XML: ") + parsed.description();
    return false;
  }
  pugi::xml_node rule;
  for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
    if (top.type() != pugi::node_element) continue;
    if (rule) {
      why = "more than one element";
      return false;
    }
    rule = top;
  }
  if (!rule || std::strcmp(rule.name(), "rule") != 0) {
    why = "not a <rule> element";
    return false;
  }
  // Must come before values are read: value() is a C string and would end at the NUL, so
  // "ab&#0;cd" would be taken as "ab".
  const XmlNulTexts nulTexts(xml, doc);
  if (!nulTexts.attributes().empty()) {
    const auto& first = nulTexts.attributes().front();
    why = std::string("<") + first.first.name() + "> " + first.second.name() + " holds a NUL byte (&#0;)";
    return false;
  }
  static const long kNone = 0;
  if (!readNumber(rule, "priority", &kNone, formal.priority, why)) return false;
  formal.text = rule.attribute("name").value();
  for (pugi::xml_node child = rule.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    // Stays true for an element of another name, which is skipped.
    bool ok = true;
    if (name == "object")
      ok = readObject(child, formal, why);
    else if (name == "condition")
      ok = readCondition(child, formal, why);
    else if (name == "action")
      ok = readAction(child, formal, why);
    if (!ok) return false;
  }
  return true;
}

}  // namespace Korvufm
