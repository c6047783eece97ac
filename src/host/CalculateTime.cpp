// Scope timing for traces.
#include "host/CalculateTime.h"

#include "host/Trace.h"

namespace Korvufm {

// Measures a scope: the constructor notes the steady clock, which wall-clock changes do not
// affect, and the destructor traces the elapsed milliseconds with the name and item count.
CCalculateTime::CCalculateTime(const char* name, long count)
    : m_name(name), m_count(count), m_start(std::chrono::steady_clock::now()) {}

long CCalculateTime::elapsedMs() const {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
          .count());
}

CCalculateTime::~CCalculateTime() {
  FM_TRACE(2, 16, "%s took %ld ms for %ld items", m_name.c_str(), elapsedMs(), m_count);
}

}  // namespace Korvufm
