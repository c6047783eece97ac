// Writes explain's answers as text for a rule author, a blank line between
// two alarms. Renders only: every verdict is in the answer.
#pragma once

#include <ostream>
#include <vector>

#include "explain/ExplainAnswer.h"

namespace fmcorr {

void writeExplainText(std::ostream& out, const std::vector<ExplainAnswer>& answers);

}  // namespace fmcorr
