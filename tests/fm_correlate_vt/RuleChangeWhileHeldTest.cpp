// Rules changed through the rule engine manager while alarms are held: a rule
// deleted and added again is a new rule to its engine and fires again on the
// pairs it already handled; a rule moved to another engine leaves the alarms
// held for it behind, where nothing correlates them and they count against
// that engine's fact ceiling until they retire.
#include <algorithm>
#include <memory>
#include <vector>

#include "EngineFixture.h"
#include "RuleEngineMgrAccess.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "host/CorRuleLog.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/HostClock.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace ResultCode = Korvufm::ResultCode;
namespace FuncType = Korvufm::FuncType;

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateEngine;
using Korvufm::CorrelateRule_t;
using Korvufm::CorRuleID_t;
using Korvufm::CRuleEngineMgr;
using Korvufm::ProductAlarmProcessImpl;

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;

// Root (1,100) raised by every child (1,200) on its NE; both stay held.
CorrelateRule_t raiseRule() {
  return fmtest::xmlRule(
      30, fmtest::rootAndChildOnOneNe(100, 200) + "<action type=\"raise-level\" object=\"1\"/>");
}

// The same, the child masked too: it leaves the engine when the rule fires.
CorrelateRule_t raiseAndMaskRule() {
  return fmtest::xmlRule(
      30, fmtest::rootAndChildOnOneNe(100, 200) +
              "<action type=\"raise-level\" object=\"1\"/><action type=\"mask\" object=\"2\"/>");
}

// Root (1,100) and partner (1,400) on one NE paired: both get a correlation ID naming both.
CorrelateRule_t pairRule() {
  CorrelateRule_t r = fmtest::kindRule(40, {100, 400});
  r.ruleText =
      "RULE tesk_adv_cor_40\n{\nCCorrelateObject a;\nCCorrelateObject b;\n"
      "FACT\n{\na.GroupID == 1;\na.AlmId == 100;\nb.GroupID == 1;\nb.AlmId == 400;\n"
      "a.MatchNEFDN(b.NEFDN) != 0;\n}\n"
      "ACT\n{\nAPPLY\n{\na.BrotherAlm(b, 0);\n}\n}\n}\n";
  return r;
}

}  // namespace

// `engines` engines with their correlation tasks on the manual clock, the rule
// engine manager placing rules, and the product entry's merger offering alarms.
class RuleChangeWhileHeld : public fmtest::EngineFixture {
 protected:
  void TearDown() override {
    tasks_.clear();
    ProductAlarmProcessImpl::resetInstanceForTests();
    CRuleEngineMgr::Destroy();
    EngineFixture::TearDown();
    CCorrelateBuff::resetAll();
    Korvufm::HostClock::instance().useWallClock();
  }

  // As at server start: nothing held, no rule placed.
  void start(long engines) {
    tasks_.clear();
    ProductAlarmProcessImpl::resetInstanceForTests();
    ProductAlarmProcessImpl::resetForTests();
    CRuleEngineMgr::Destroy();
    CCorrelateEngine::Destroy();
    CCorrelateBuff::resetAll();
    Korvufm::CProcessAlmCorrIdMgr::resetForTests();
    Korvufm::CCorRuleLog::Instance()->clear();
    Korvufm::HostClock::instance().useManual(kStart);
    Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(engines);
    ASSERT_NE(ProductAlarmProcessImpl::Instance(), nullptr);  // correlation IDs on
    CRuleEngineMgr::Instance();
    for (long id = 0; id < engines; ++id) {
      tasks_.push_back(std::make_unique<Korvufm::CCorrelateTask>(
          id, [id](const AlmList& b) { CCorrelateEngine::Instance(id)->processAlarms(b); },
          [id](long t) { CCorrelateEngine::Instance(id)->NextTime(t); }));
    }
  }

  static int add(const CorrelateRule_t& rule) { return CRuleEngineMgr::Instance()->addRule(rule); }
  static int del(long id) { return CRuleEngineMgr::Instance()->delRule(CorRuleID_t(id)); }
  static long holderOf(long id) {
    long engine = -2;
    CRuleEngineMgr::Instance()->getEngieIDByRuleID(CorRuleID_t(id), engine);
    return engine;
  }

  // The FM server's batch through the merger, then a round of every task.
  void offer(AlmList batch) {
    ASSERT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, batch), 0);
    step(0);
  }
  void step(std::int64_t secondsLater) {
    Korvufm::HostClock::instance().advanceSeconds(secondsLater);
    for (auto& task : tasks_) task->step();
  }

  static AlmHandle at(long csn, long id, const std::string& ne = "NE=1") {
    AlmHandle a = Korvufm::makeAlarm();
    a->lCsn = static_cast<std::int32_t>(csn);
    a->setGroupId(1);
    a->lAlarmId = static_cast<std::int32_t>(id);
    a->strNeFdn = ne;
    a->cLevel = 3;
    a->setOccurUtcTime(static_cast<std::int32_t>(Korvufm::HostClock::instance().nowSeconds()));
    return a;
  }

  static AlmList out() {
    AlmList list;
    CCorrelateBuff::drainOut(list);
    return list;
  }

 private:
  std::vector<std::unique_ptr<Korvufm::CCorrelateTask>> tasks_;
};

// The re-added rule is new to the rule engine, which matches a new rule against
// every fact held at its next Shoot, that is when the engine next takes a batch.
TEST_F(RuleChangeWhileHeld, ARuleDeletedAndAddedAgainFiresAgainOnThePairsStillHeldAtTheEnginesNextBatch) {
  struct Case {
    const char* what;
    CorrelateRule_t rule;
    bool readded;
    bool batchAfter;  // an unrelated alarm reaches the engine after the change
    int held;         // facts in the engine then
    int rootLevel;    // when the root is handed back
  };
  const Case cases[] = {
      {"kept: one firing", raiseRule(), false, true, 3, 2},
      {"deleted and added again: raised a second time for the same child", raiseRule(), true, true, 3, 1},
      {"added again, but no batch before the pair retires", raiseRule(), true, false, 2, 2},
      {"the masked child left at the first firing: nothing to fire on again", raiseAndMaskRule(), true, true,
       2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(1);
    ASSERT_EQ(add(c.rule), ResultCode::kSuccess);
    AlmHandle root = at(1, 100), child = at(2, 200);
    offer({root, child});
    step(10);
    if (c.readded) {
      ASSERT_EQ(del(30), ResultCode::kSuccess);
      ASSERT_EQ(add(c.rule), ResultCode::kSuccess);
    }
    if (c.batchAfter) offer({at(3, 200, "NE=2")});
    EXPECT_EQ(CCorrelateEngine::Instance(0)->GetObjectCount(), c.held);
    out();
    step(50);  // the root's period ends
    AlmList left = out();
    ASSERT_NE(std::find(left.begin(), left.end(), root), left.end());
    EXPECT_EQ(root->cLevel, c.rootLevel);
    EXPECT_EQ(child->cLevel, 3);
  }
}

TEST_F(RuleChangeWhileHeld, APairingRuleDeletedAndAddedAgainAppendsTheSameCsnToBothCorrelationIdsAgain) {
  start(1);
  ASSERT_EQ(add(pairRule()), ResultCode::kSuccess);
  AlmHandle root = at(1, 100), partner = at(2, 400);
  offer({root, partner});
  EXPECT_EQ(root->getAlmCorrId(), "&1&2&");
  EXPECT_EQ(partner->getAlmCorrId(), "&1&2&");

  step(10);
  ASSERT_EQ(del(40), ResultCode::kSuccess);
  ASSERT_EQ(add(pairRule()), ResultCode::kSuccess);
  EXPECT_EQ(root->getAlmCorrId(), "&1&2&");  // not before the engine's next batch
  offer({at(3, 400, "NE=2")});
  EXPECT_EQ(root->getAlmCorrId(), "&1&2&2&");
  EXPECT_EQ(partner->getAlmCorrId(), "&1&2&1&");

  step(50);
  AlmList left = out();
  EXPECT_EQ(left.size(), 2u);  // both handed back with those IDs; the third is still held
  EXPECT_EQ(root->getAlmCorrId(), "&1&2&2&");
}

namespace {

// Rule 2: root (1,200) raised by a child (1,300) on its NE. Rule 1 on (1,100)
// sits in engine 0, so rule 2 goes to engine 1; rule 3 on (1,100) and (1,200)
// joins engine 0 and pulls rule 2 over.
CorrelateRule_t movingRule() {
  return fmtest::xmlRule(
      2, fmtest::rootAndChildOnOneNe(200, 300) + "<action type=\"raise-level\" object=\"1\"/>");
}
CorrelateRule_t linkingRule() { return fmtest::kindRule(3, {100, 200}); }

}  // namespace

TEST_F(RuleChangeWhileHeld, ARootHeldWhereItsRuleMovedAwayIsHandedBackUncorrelatedThoughItsChildCameInTime) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "rule 2 moved to engine 0 while the root waits in engine 1"
                       : "rule 2 stays in engine 1");
    start(3);
    ASSERT_EQ(add(fmtest::kindRule(1, {100})), ResultCode::kSuccess);
    ASSERT_EQ(add(movingRule()), ResultCode::kSuccess);
    ASSERT_EQ(holderOf(2), 1);
    AlmHandle root = at(1, 200);
    offer({root});
    ASSERT_EQ(CCorrelateEngine::Instance(1)->GetObjectCount(), 1);

    if (moved) {
      ASSERT_EQ(add(linkingRule()), ResultCode::kSuccess);
      ASSERT_EQ(holderOf(2), 0);
    }
    step(5);
    AlmHandle child = at(2, 300);
    offer({child});  // within the root's period of 60 s
    const long childEngine = moved ? 0 : 1;
    EXPECT_EQ(CCorrelateEngine::Instance(childEngine)->GetObjectCount(), moved ? 1 : 2);
    EXPECT_EQ(CCorrelateEngine::Instance(1)->GetObjectCount(), moved ? 1 : 2);  // the root stays where it was

    // A root that comes after the move meets the child in engine 0.
    AlmHandle lateRoot = at(3, 200);
    if (moved) offer({lateRoot});

    step(55);  // the first root's period ends
    AlmList left = out();
    ASSERT_NE(std::find(left.begin(), left.end(), root), left.end());
    EXPECT_EQ(root->cLevel, moved ? 3 : 2);
    EXPECT_EQ(CCorrelateEngine::Instance(1)->GetObjectCount(), moved ? 0 : 1);
    if (moved) {
      step(10);
      left = out();
      ASSERT_NE(std::find(left.begin(), left.end(), lateRoot), left.end());
      EXPECT_EQ(lateRoot->cLevel, 2);
    }
  }
}

TEST_F(RuleChangeWhileHeld, AlarmsLeftWhereTheirRuleMovedAwayFillThatEnginesCeilingUntilTheyRetire) {
  start(3);
  ASSERT_EQ(add(fmtest::kindRule(1, {100})), ResultCode::kSuccess);
  ASSERT_EQ(add(movingRule()), ResultCode::kSuccess);
  AlmList roots;
  for (long csn = 1; csn <= 6000; ++csn) roots.push_back(at(csn, 200, "NE=" + std::to_string(csn)));
  offer(roots);
  ASSERT_EQ(CCorrelateEngine::Instance(1)->GetObjectCount(), 6000);

  ASSERT_EQ(add(linkingRule()), ResultCode::kSuccess);
  ASSERT_EQ(holderOf(2), 0);
  ASSERT_EQ(add(fmtest::kindRule(7, {700})), ResultCode::kSuccess);
  ASSERT_EQ(holderOf(7), 1);  // engine 1 holds no rule now: the new one goes there

  step(5);
  Korvufm::TraceClient::Instance()->clearCapture();
  AlmHandle refused = at(10001, 700);
  offer({refused});
  EXPECT_EQ(out(), (AlmList{refused}));  // at once, uncorrelated: engine 1 is full of rule 2's old roots
  EXPECT_TRUE(traced("VT@1:CCorrelateEngineVt::processAlarms,GetObjectCount(6000)>=6000,AddOut(1)"));

  step(55);  // the roots retire
  EXPECT_EQ(out().size(), 6000u);
  EXPECT_EQ(CCorrelateEngine::Instance(1)->GetObjectCount(), 0);
  AlmHandle kept = at(10002, 700);
  offer({kept});
  EXPECT_TRUE(out().empty());
  EXPECT_EQ(CCorrelateEngine::Instance(1)->GetObjectCount(), 1);
}
