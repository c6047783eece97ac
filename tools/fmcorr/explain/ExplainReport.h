// `explain`'s answer for each named alarm, from what the recorder kept: as
// text for a rule author, or as JSON (an array of one object per CSN, in the
// order the CSNs were named).
#pragma once

#include <ostream>
#include <vector>

#include "explain/ExplainRecorder.h"

namespace fmcorr {

void printExplainText(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns);
void printExplainJson(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns);

}  // namespace fmcorr
