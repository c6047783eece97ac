// A rule file to correlated alarms: read, translated, loaded into one engine,
// and alarms through it as the rule says.
#include "CycleFixture.h"
#include "fm/product_alarm_process_impl.h"
#include "host/ResultCode.h"
#include "host/RuleFile.h"

namespace ResultCode = Korvufm::ResultCode;
namespace FuncType = Korvufm::FuncType;

using Korvufm::AlmHandle;
using Korvufm::AlmList;

namespace {

// Alarm 100 is the root and 200 its child, but only when both have the same nefdn and the root
// occurred earlier. The tests below break one condition at a time.
const char* kWorkedExample = R"(<correlation-rules>
  <rule id="1001" name="Board fault masks port down" period="60" priority="5">
    <object id="1" group="1" alarm="100"/>
    <object id="2" group="1" alarm="200"/>
    <condition object="1" related="2" field="nefdn" operator="eq"/>
    <condition object="1" related="2" field="occurtime" operator="lt"/>
    <action type="raise-level" object="1"/>
    <action type="mask" object="2"/>
  </rule>
</correlation-rules>
)";

}  // namespace

class RuleFileEndToEnd : public fmtest::CycleFixture {
 protected:
  // The steps depend on each other: translation writes ruleText into the rules in place, and
  // LoadRules then registers that text. A failing ASSERT leaves only this helper, not the test
  // that called it.
  void load() {
    writeFile("rules.xml", kWorkedExample);
    Korvufm::RuleFileResult file = Korvufm::loadRuleFile((configDir() / "rules.xml").string());
    ASSERT_TRUE(file.ok());
    std::map<long, std::list<long>> result;
    ASSERT_EQ(engine()->xmlRuleToVtRule(file.rules, result), ResultCode::kSuccess);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text.
    ASSERT_EQ(file.rules.front().ruleText.rfind("RULE tesk_adv_cor_1001\n{\nPRIORITY = 5;\n", 0), 0u);
    ASSERT_EQ(engine()->LoadRules(file.rules, result), ResultCode::kSuccess);
    ASSERT_TRUE(result.empty());
  }
};

TEST_F(RuleFileEndToEnd, TheWorkedExampleMasksTheChildAndRaisesTheRoot) {
  Korvufm::ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, 1);
  load();
  AlmHandle root = at(10, 100, 1), child = at(20, 200, 2);
  offer({root, child});
  step();
  ASSERT_EQ(out(), (AlmList{child}));  // masked at once
  EXPECT_EQ(child->getRootId(), "10");
  EXPECT_FALSE(child->getAlmCorrId().empty());
  EXPECT_FALSE(root->getAlmCorrId().empty());
  // The root is held for the rule's period of 60, while its child left at once.
  step(60);
  ASSERT_EQ(out(), (AlmList{root}));
  // Raised one step: the unmatched root in the next test keeps level 3.
  EXPECT_EQ(root->cLevel, 2);
}

TEST_F(RuleFileEndToEnd, AChildOnAnotherNeOrOlderThanItsRootPassesAfterItsPeriod) {
  load();
  // The root occurs at 5. The second alarm is later but on another NE, and the third is on the
  // root's NE but occurred at 4, so each fails exactly one condition.
  AlmHandle root = at(10, 100, 5), elsewhere = at(20, 200, 6, "NE=2"), older = at(30, 200, 4);
  offer({root, elsewhere, older});
  step();
  // Nothing may leave early, since a match could still arrive within the period.
  EXPECT_TRUE(out().empty());
  step(60);
  EXPECT_EQ(out().size(), 3u);
  EXPECT_EQ(elsewhere->getRootId(), "");
  EXPECT_EQ(older->getRootId(), "");
  EXPECT_EQ(root->cLevel, 3);
}
