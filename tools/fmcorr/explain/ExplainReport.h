// `explain`'s answer for each named alarm, in the order the CSNs were named:
// each built once from what the recorder kept (ExplainAnswerBuilder), then
// written as text for a rule author (ExplainText) or as JSON, an array of
// one object per CSN (ExplainJson). Call once the replay is over and
// ExplainRecorder::finish has run.
#pragma once

#include <ostream>
#include <vector>

#include "explain/ExplainRecorder.h"

namespace fmcorr {

void printExplainText(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns);
void printExplainJson(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns);

}  // namespace fmcorr
