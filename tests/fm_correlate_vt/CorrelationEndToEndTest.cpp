// Firing rules take full effect, through one real engine, the real rule
// engine and the FM server's correlation task on the manual clock: masking
// under up to three roots across batches, discarding, raising the level,
// pairing; the records that come out carry root IDs, levels and correlation IDs.
#include "CycleFixture.h"
#include "fm/product_alarm_process_impl.h"
#include "host/ResultCode.h"

namespace FuncType = Korvufm::FuncType;

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;

namespace {

// Root (1,100) and child (1,200) on the same NE, the root earlier, with these actions.
std::string rule(const std::string& name, long childAlarm, const std::string& act,
                 const std::string& remove) {
  return "RULE " + name +
         "\n{\nPRIORITY = 5;\nCCorrelateObject a;\nCCorrelateObject b;\nFACT\n{\n"
         "a.GroupID == 1;\na.AlmId == 100;\nb.GroupID == 1;\nb.AlmId == " +
         std::to_string(childAlarm) +
         ";\na.MatchNEFDN(b.NEFDN) != 0;\na.OccurTimeLess(1,b.lOccurUtc) != 0;\n}\nACT\n{\nAPPLY\n{\n" + act +
         "}\n" + remove + "}\n}\n";
}

}  // namespace

class CorrelationEndToEnd : public fmtest::CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    Korvufm::ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, 1);  // correlation IDs on
    for (long id : {100L, 200L, 300L, 400L}) engine()->addRulePeriod(AlarmInfo_t(1, id), 60);
    registerRule(rule("tesk_adv_cor_1", 200, "a.RaiseLevel();\na.MaskAlm(b);\nb.Tag = 1;\n", "REMOVE b;\n"));
    registerRule(rule("tesk_adv_cor_2", 300, "b.Tag = 2;\n", "REMOVE b;\n"));
    registerRule(rule("tesk_adv_cor_3", 400, "a.BrotherAlm(b, 0);\n", ""));
  }
};

TEST_F(CorrelationEndToEnd, AChildIsMaskedUnderUpToThreeRootsAcrossBatches) {
  AlmHandle child = at(50, 200, 100);
  for (long root = 1; root <= 4; ++root) {
    AlmHandle r = at(root, 100, root);
    offer({r});
    step(1);
    offer({child});  // the FM server offers the same alarm again
    step(0);
    ASSERT_EQ(out(), (AlmList{child})) << "root " << root;  // masked: out at once
    step(60);                                               // the root's period ends
    ASSERT_EQ(out(), (AlmList{r})) << "root " << root;
    EXPECT_EQ(r->cLevel, 2) << "root " << root;  // the rule raises its root's level whenever it fires
    const bool masked = root <= 3;
    EXPECT_EQ(r->getAlmCorrId().find("&50&") != std::string::npos, masked) << r->getAlmCorrId();
  }
  EXPECT_EQ(child->getRootId(), "1,2,3");  // the fourth root is refused
  EXPECT_TRUE(traced("MaskAlm,over (3),set2str:1,2,3"));
  EXPECT_TRUE(child->isCorrelative());
  EXPECT_NE(child->getAlmCorrId().find("&1&"), std::string::npos) << child->getAlmCorrId();
}

TEST_F(CorrelationEndToEnd, ADiscardedChildNeverComesBack) {
  AlmHandle root = at(1, 100, 1), child = at(2, 300, 2), elsewhere = at(3, 300, 2, "NE=2");
  offer({root, child, elsewhere});
  step(0);
  EXPECT_TRUE(out().empty());
  step(60);
  AlmList left = out();
  EXPECT_EQ(left.size(), 2u);  // the root and the child on another NE
  for (const AlmHandle& a : left) EXPECT_NE(a, child);
}

TEST_F(CorrelationEndToEnd, APairShareCorrelationIdsAndBothPassOn) {
  AlmHandle root = at(1, 100, 1), child = at(2, 400, 2);
  offer({root, child});
  step(0);
  EXPECT_TRUE(out().empty());
  step(60);
  AlmList left = out();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(root->getRootId(), "");
  EXPECT_EQ(child->getRootId(), "");
  EXPECT_NE(root->getAlmCorrId().find("&2&"), std::string::npos) << root->getAlmCorrId();
  EXPECT_NE(child->getAlmCorrId().find("&1&"), std::string::npos) << child->getAlmCorrId();
}

TEST_F(CorrelationEndToEnd, AChildOlderThanItsRootOrOnAnotherNePassesUncorrelated) {
  AlmHandle root = at(1, 100, 10), older = at(2, 200, 5), other = at(3, 200, 20, "NE=2");
  offer({root, older, other});
  step(0);
  EXPECT_TRUE(out().empty());
  step(60);
  EXPECT_EQ(out().size(), 3u);
  EXPECT_EQ(older->getRootId(), "");
  EXPECT_EQ(root->cLevel, 3);
}
