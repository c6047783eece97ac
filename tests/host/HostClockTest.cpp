// The host clock: wall clock by default, manual on demand.
#include <gtest/gtest.h>

#include <chrono>

#include "host/HostClock.h"

using Korvufm::HostClock;

// Compares the shared clock with the system clock, allowing 5 seconds between readings, then sets
// it by hand: 1,000,000 ms plus 3 s gives 1,003,000 ms. The shared instance is put back to wall
// time at the end.
TEST(HostClock, WallClockByDefaultManualWhenAsked) {
  HostClock& clock = HostClock::instance();
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  EXPECT_FALSE(clock.isManual());
  EXPECT_LE(std::abs(clock.nowMillis() - wall), 5000);
  clock.useManual(1'000'000);
  clock.advanceSeconds(3);
  EXPECT_EQ(clock.nowMillis(), 1'003'000);
  EXPECT_EQ(clock.nowSeconds(), 1'003);
  clock.useWallClock();
  EXPECT_FALSE(clock.isManual());
}
