// The server's clock: a stretch on the manual host clock, then live.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "host/HostClock.h"
#include "live/ServerClock.h"

using fmlive::ServerClock;
using Korvufm::HostClock;

namespace {

constexpr std::int64_t kStretchStart = 1'700'000'000'000;

// Samples the host clock for `wall` and checks that it never goes back;
// returns the last reading.
std::int64_t watchForwardOnly(std::int64_t previous, std::chrono::milliseconds wall) {
  const auto until = std::chrono::steady_clock::now() + wall;
  while (std::chrono::steady_clock::now() < until) {
    const std::int64_t now = HostClock::instance().nowMillis();
    EXPECT_GE(now, previous);
    previous = now;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return previous;
}

TEST(ServerClockTest, ManualStretchMovesOnlyForward) {
  ServerClock clock;
  clock.startManual(kStretchStart);
  clock.advanceTo(kStretchStart + 5000);
  clock.advanceTo(kStretchStart + 2000);  // an earlier alarm does not move the clock back
  EXPECT_TRUE(HostClock::instance().isManual());
  EXPECT_FALSE(clock.isLive());
  EXPECT_EQ(clock.nowMillis(), kStretchStart + 5000);
}

// Live from a reading later than the stretch: the clock goes on from it, at
// the speed asked for, and never goes back.
TEST(ServerClockTest, LiveContinuesFromTheGivenReading) {
  ServerClock clock;
  clock.startManual(kStretchStart);
  clock.advanceTo(kStretchStart + 5000);
  const std::int64_t from = kStretchStart + 60'000;
  clock.startLive(from, 100);
  EXPECT_TRUE(clock.isLive());
  const std::int64_t first = HostClock::instance().nowMillis();
  EXPECT_GE(first, from);
  EXPECT_LT(first, from + 100 * 1000);  // within a (generous) second of wall time of the switch
  const std::int64_t last = watchForwardOnly(first, std::chrono::milliseconds(50));
  EXPECT_GT(last, from);  // it runs: 50 ms of wall time are 5 s of this clock
  clock.stop();
  EXPECT_GE(HostClock::instance().nowMillis(), last);  // stopped where it stood
}

// Live from a reading earlier than the stretch reached (the stretch ran past
// it): the clock goes on from the stretch's reading, never back to it.
TEST(ServerClockTest, LiveFromAnEarlierReadingKeepsTheStretchsReading) {
  ServerClock clock;
  clock.startManual(kStretchStart);
  clock.advanceTo(kStretchStart + 5000);
  clock.startLive(kStretchStart + 1000, 10);
  const std::int64_t first = HostClock::instance().nowMillis();
  EXPECT_GE(first, kStretchStart + 5000);
  watchForwardOnly(first, std::chrono::milliseconds(30));
  EXPECT_LT(clock.wallTimeOf(kStretchStart + 6000) - std::chrono::steady_clock::now(),
            std::chrono::seconds(1));
}

// Live on the wall clock after a stretch in the past: it jumps forward to
// the wall clock's reading and runs at its pace.
TEST(ServerClockTest, WallClockAfterAStretchInThePast) {
  using namespace std::chrono;
  ServerClock clock;
  clock.startManual(kStretchStart);
  clock.startOnWallClock();
  const std::int64_t wall = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t first = HostClock::instance().nowMillis();
  EXPECT_LE(first, wall);
  EXPECT_GT(first, wall - 1000);
  const std::int64_t last = watchForwardOnly(first, milliseconds(30));
  EXPECT_LT(last - first, 1000);  // the wall clock's pace, not faster
  EXPECT_EQ(clock.wallSpan(1000), milliseconds(1000));
}

}  // namespace
