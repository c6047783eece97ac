// The host clock as the rule engine's clock, so that fact lifetimes run on
// the same time as the rest of the product (manual in replays and tests).
#pragma once

#include "host/HostClock.h"
#include "vtengine/VtClock.h"

namespace Korvufm {

class HostRuleClock : public vt::Clock {
 public:
  std::int64_t nowMillis() const override { return HostClock::instance().nowMillis(); }
};

}  // namespace Korvufm
