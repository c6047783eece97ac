// The automatic-acknowledgement settings: on and off, by level, never for a
// record that carries its own clear.
#include <gtest/gtest.h>

#include "host/AutoAckAlarm.h"

using Korvufm::XRFMAutoAckAlarm;

TEST(AutoAckAlarm, AcknowledgesAtOnceOnlyTheConfiguredLevelsWhileOn) {
  struct Case {
    bool enabled;
    char level;
    char cleared;
    bool expected;
  };
  const Case cases[] = {
      {false, 1, 0, false},  // off: nothing, whatever the level
      {true, 1, 0, true},   {true, 2, 0, true}, {true, 3, 0, false}, {true, 1, 1, false},  // already cleared
  };
  XRFMAutoAckAlarm* autoAck = XRFMAutoAckAlarm::instance();
  for (const Case& c : cases) {
    autoAck->resetForTests();
    autoAck->setRealTimeAckLevels({1, 2});
    autoAck->setEnabled(c.enabled);
    Korvufm::AlmRecord_t record;
    record.cLevel = c.level;
    record.cCleared = c.cleared;
    EXPECT_EQ(autoAck->needRealTimeAck(record), c.expected)
        << "enabled " << c.enabled << " level " << int(c.level) << " cleared " << int(c.cleared);
    EXPECT_EQ(autoAck->queries(), 1u);
  }
  autoAck->resetForTests();
  Korvufm::AlmRecord_t record;
  record.cLevel = 1;
  EXPECT_FALSE(autoAck->needRealTimeAck(record));  // reset: off with no levels
}
