// Live bytes on the C++ heap, counted by a replacement of the global operator
// new and delete, for telling what the engine itself holds per fact. Counting
// is off until switched on, so timed runs pay nothing for it.
#pragma once

#include <cstddef>

namespace bench::heap {

void setCounting(bool on);
// Bytes allocated and not yet freed while counting was on (as the allocator
// sized the blocks), and the highest that figure reached.
long long liveBytes();
long long peakBytes();
void resetPeak();

}  // namespace bench::heap
