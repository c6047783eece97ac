// Writes explain's answers as JSON: an array of one object per alarm, in
// the order given. Renders only: every verdict is in the answer.
#pragma once

#include <ostream>
#include <vector>

#include "explain/ExplainAnswer.h"

namespace fmcorr {

void writeExplainJson(std::ostream& out, const std::vector<ExplainAnswer>& answers);

}  // namespace fmcorr
