// fmlive's pieces as a server that rebuilds its state uses them: the rules
// loaded, a stretch of alarms stepped by hand on the manual clock, then the
// engine tasks started live from the stretch's reading.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CycleFixture.h"
#include "fm/product_alarm_process_impl.h"
#include "fm/rule_engine_mgr.h"
#include "live/EngineTasks.h"
#include "live/ResultCollector.h"
#include "live/RuleLoading.h"
#include "live/ServerClock.h"

using Korvufm::AlmHandle;
using Korvufm::AlmList;

namespace {

const char* kRules = R"(<correlation-rules>
  <rule id="1001" name="Board fault masks port down" period="60" priority="5">
    <object id="1" group="1" alarm="100"/>
    <object id="2" group="1" alarm="200"/>
    <condition object="1" related="2" field="nefdn" operator="eq"/>
    <condition object="1" related="2" field="occurtime" operator="lt"/>
    <action type="raise-level" object="1"/>
    <action type="mask" object="2"/>
  </rule>
  <rule id="1002" name="Switched off, and longer" period="900" state="disable">
    <object id="1" group="1" alarm="300"/>
    <object id="2" group="1" alarm="400"/>
    <action type="mask" object="2"/>
  </rule>
</correlation-rules>
)";

class ManualThenLive : public fmtest::CycleFixture {
 protected:
  fmlive::LoadedRules load(const std::string& text) {
    Korvufm::CRuleEngineMgr::Instance()->init(1, 0);
    writeFile("rules.xml", text);
    return fmlive::loadRules((configDir() / "rules.xml").string());
  }

  // What the collector hands back within `wall`, once something is there.
  static AlmList collectWithin(std::chrono::milliseconds wall) {
    AlmList records;
    std::string error;
    const auto until = std::chrono::steady_clock::now() + wall;
    while (true) {
      EXPECT_TRUE(fmlive::collectRecords(records, error)) << error;
      if (!records.empty() || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return records;
  }
};

TEST_F(ManualThenLive, AStretchSteppedByHandGoesOnLiveOnTheTasksThreads) {
  Korvufm::ProductAlarmProcessImpl::setAlmHandleFlag(Korvufm::FuncType::kCorrIds, 1);
  fmlive::ServerClock clock;
  clock.startManual(kStart);
  const fmlive::LoadedRules rules = load(kRules);
  ASSERT_TRUE(rules.ok);
  EXPECT_TRUE(rules.problems.empty());
  EXPECT_EQ(rules.longestPeriodSeconds, 60);  // the disabled rule does not count

  fmlive::EngineTasks tasks(1);
  AlmHandle root = at(10, 100, 1), child = at(20, 200, 2);
  offer({root, child});
  clock.advanceTo(kStart + 2000);
  EXPECT_EQ(tasks.stepAll(), 2u);
  ASSERT_EQ(collectWithin(std::chrono::milliseconds(0)), (AlmList{child}));  // masked at once
  EXPECT_EQ(child->getRootId(), "10");
  EXPECT_FALSE(child->getAlmCorrId().empty());

  // Live at 1000 times the wall clock: the root's minute ends within a
  // tenth of a second, on the task's own thread.
  clock.startLive(kStart + 2000, 1000);
  tasks.start(clock);
  EXPECT_EQ(collectWithin(std::chrono::seconds(10)), (AlmList{root}));
  EXPECT_EQ(root->cLevel, 2);
  tasks.stop();
  EXPECT_GE(Korvufm::HostClock::instance().nowMillis(), kStart + 60'000);
}

TEST_F(ManualThenLive, RuleProblemsComeBackAsTextWithTheirLines) {
  const fmlive::LoadedRules rules = load(R"(<correlation-rules>
  <rule id="7" name="No objects" period="30"/>
</correlation-rules>
)");
  EXPECT_FALSE(rules.ok);
  ASSERT_EQ(rules.problems.size(), 1u);
  EXPECT_EQ(rules.problems.front().rfind((configDir() / "rules.xml").string() + ":2: ", 0), 0u)
      << rules.problems.front();
}

}  // namespace
