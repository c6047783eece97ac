// Builds `explain`'s answer for a named alarm from what the recorder kept:
// each verdict derived once, for ExplainText and ExplainJson to render. Call
// once the replay is over and ExplainRecorder::finish has run, on any one
// thread while the recorder no longer changes.
#pragma once

#include "explain/ExplainAnswer.h"
#include "explain/ExplainRecorder.h"

namespace fmcorr {

// `csn` must be one of the recorder's targets.
ExplainAnswer buildExplainAnswer(const ExplainRecorder& recorder, long csn);

}  // namespace fmcorr
