// The "rules" command: a rule file of many rules over the network's alarm
// kinds and synthetic ones, every rule one the rule file loader accepts.
#pragma once

#include <cstdint>
#include <cstdio>

namespace fmcorr_gen {

// Writes `count` rules, IDs 1 to count; false when the output failed.
bool writeRuleFile(long count, std::uint64_t seed, std::FILE* out);

}  // namespace fmcorr_gen
