// Checks one <rule> element of a rule file as an author needs it checked:
// everything the rule parser and the text generator would refuse or
// misread, each problem with its line, element and attribute.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "RuleDefinitionReader.h"
#include "XmlSourceLines.h"
#include "host/CorrelateRule.h"
#include "host/RuleFile.h"

namespace Korvufm {

class RuleElementChecker {
 public:
  RuleElementChecker(const std::string& file, const XmlSourceLines& lines, const XmlNulTexts& nulTexts,
                     const RuleRestrict_t& restrict);

  // Appends the element's problems. Fills rule's ID whenever it can be
  // read; fills the rest of `rule` and returns true only when there are no
  // problems.
  bool check(const pugi::xml_node& element, CorrelateRule_t& rule,
             std::vector<RuleFileProblem>& problems) const;

 private:
  const std::string& m_strFile;
  const XmlSourceLines& m_lines;
  const XmlNulTexts& m_nulTexts;
  RuleRestrict_t m_restrict;
};

}  // namespace Korvufm
