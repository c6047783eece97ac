// An alarm record as one line of the results file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/AlmRecord.h"

namespace fmcorr {

// The record's fields as it now holds them, the clock time it was handed
// back (`at`) and the IDs of the rules that fired on it.
std::string recordLine(const Korvufm::AlmRecord_t& record, std::int64_t atMillis, const std::vector<long>& rules);
// A discarded alarm that was never handed back.
std::string discardedLine(long csn, std::int64_t atMillis, const std::vector<long>& rules);

}  // namespace fmcorr
