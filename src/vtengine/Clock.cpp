// The wall clock.
#include <chrono>

#include "vtengine/VtClock.h"

namespace vt {

std::int64_t WallClock::nowMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vt
