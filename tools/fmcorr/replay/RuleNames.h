// A rule as the summary and the report name it: its ID, and beside it the
// name its author gave it, printable ("rule 12 'Power failure masks port
// down'"; "rule 12" for a rule without a name or not known). Any thread.
#pragma once

#include <map>
#include <string>

namespace fmcorr {

std::string ruleWithName(const std::map<long, std::string>& names, long rule);
// Only the name part (" 'name'"), empty when there is none.
std::string ruleNameSuffix(const std::map<long, std::string>& names, long rule);

}  // namespace fmcorr
