// Shutdown: Destroy settles the facts every engine still holds and hands their
// alarms back; the FM server's output may ask the registry for an engine while
// that happens, and must get an answer instead of hanging.
#include <vector>

#include "CycleFixture.h"
#include "Deadline.h"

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
  fmtest::returnsWithin10s("CCorrelateEngine::Destroy", [] { CCorrelateEngine::Destroy(); });

  EXPECT_EQ(handedBack, (std::vector<long>{7}));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_NE(answers.front(), nullptr);
  EXPECT_NE(answers.front(), old0);  // never the engine being destroyed
  EXPECT_EQ(answers.front()->getEngineID(), 0);
  EXPECT_EQ(tracedCount("Enter CCorrelateEngineVt::~CCorrelateEngineVt"), 2u);  // engines 0 and 1
}
