// Rule IDs with their names beside them.
#include "replay/RuleNames.h"

#include "vtengine/VtText.h"

namespace fmcorr {

std::string ruleNameSuffix(const std::map<long, std::string>& names, long rule) {
  auto found = names.find(rule);
  // An empty name is treated like an unknown rule, so it adds no empty quotes after the ID.
  if (found == names.end() || found->second.empty()) return std::string();
  // The leading space is part of the suffix, so ruleWithName can append the result unconditionally
  // and a nameless rule gets no trailing blank.
  return " '" + vt::printableText(found->second) + "'";
}

std::string ruleWithName(const std::map<long, std::string>& names, long rule) {
  return "rule " + std::to_string(rule) + ruleNameSuffix(names, rule);
}

}  // namespace fmcorr
