// The number of correlation engines in use, from the configured count: the
// rule engine manager places rules in these engines and the product entry
// offers alarms to the same ones, so both bound the count here.
#pragma once

#include "fm/correlate_engine.h"

namespace Korvufm {

// A count outside the five engine slots (none, negative, too many) means one engine.
inline long boundedEngineNum(long configured) {
  return configured < 1 || configured > CCorrelateEngine::kEngineSlots ? 1 : configured;
}

}  // namespace Korvufm
