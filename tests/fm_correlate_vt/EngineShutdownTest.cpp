// Shutdown: Destroy settles the facts every engine still holds and hands their
// alarms back; the FM server's output may ask the registry for an engine while
// that happens, and must get an answer instead of hanging.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "CycleFixture.h"

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateEngine;

class EngineShutdown : public fmtest::CycleFixture {
 protected:
  void TearDown() override {
    CCorrelateBuff::setOutSink({});
    CycleFixture::TearDown();
  }

  // Runs Destroy on a thread of its own; a Destroy that does not come back in
  // time is a deadlock, which ends the test process instead of hanging it.
  static void destroyWithDeadline() {
    std::packaged_task<void()> task(&CCorrelateEngine::Destroy);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "CCorrelateEngine::Destroy did not return within 10 s";
      std::fflush(stdout);
      std::abort();
    }
    runner.join();
  }
};

TEST_F(EngineShutdown, AnOutputThatAsksForAnEngineDuringDestroyGetsAnAnswer) {
  CCorrelateEngine* old0 = engine(0);
  CCorrelateEngine::Instance(1);
  old0->addRulePeriod(AlarmInfo_t(1, 100), 600);
  AlmHandle held = alarm(7, 1, 100);
  held->setAckOperator(600);
  old0->processAlarms({held});
  ASSERT_EQ(old0->GetObjectCount(), 1);

  std::vector<long> handedBack;
  std::vector<CCorrelateEngine*> answers;
  CCorrelateBuff::setOutSink([&](const AlmList& alarms) {
    for (const AlmHandle& a : alarms) handedBack.push_back(a->getLogId());
    answers.push_back(CCorrelateEngine::Instance(0));
  });
  destroyWithDeadline();

  EXPECT_EQ(handedBack, (std::vector<long>{7}));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_NE(answers.front(), nullptr);
  EXPECT_NE(answers.front(), old0);  // never the engine being destroyed
  EXPECT_EQ(answers.front()->getEngineID(), 0);
  EXPECT_EQ(tracedCount("Enter CCorrelateEngineVt::~CCorrelateEngineVt"), 2u);  // engines 0 and 1
}
