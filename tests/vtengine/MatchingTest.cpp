// Matching: bindings of 1 to 26 variables, distinct facts, joins through
// indexes and plain tests, priority order, re-check before firing, REMOVE.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "TestFact.h"

using vttest::TestEngine;
using vttest::TestFact;

namespace {

// Records firings as "rule:id,id,...".
class FireLog : public vt::Listener {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override {
    std::string s = rule + ":";
    for (std::size_t k = 0; k < facts.size(); ++k) {
      s += (k ? "," : "") + std::to_string(static_cast<TestFact*>(facts[k])->Id);
    }
    fired.push_back(s);
  }
  std::vector<std::string> fired;
};

const char* kPair =
    "RULE pair\n{\nPRIORITY = 1;\nFact a;\nFact b;\nFACT\n{\na.Kind == 1;\nb.Kind == 2;\n"
    "a.SameNe(b.Ne) != 0;\na.Before(b.Time) != 0;\n}\nACT\n{\nAPPLY\n{\na.Mark(b);\n}\nREMOVE b;\n}\n}\n";

}  // namespace

TEST(Matching, PairJoinedOnNeAndTimeMasksAndRemovesTheChild) {
  TestEngine t;
  FireLog log;
  t.engine.setListener(&log);
  ASSERT_EQ(t.engine.RegisterRule(kPair, VT_RULE_TYPE_NORMAL), 0) << t.engine.lastError().toString();
  t.add(1, 1, "ne1", 100);
  t.add(2, 2, "ne1", 150);  // masked
  t.add(3, 2, "ne2", 150);  // other NE
  t.add(4, 2, "ne1", 50);   // older than its root
  vttest::destroyedIds().clear();
  t.engine.Shoot();
  EXPECT_EQ(log.fired, (std::vector<std::string>{"pair:1,2"}));
  EXPECT_EQ(vttest::destroyedIds(), (std::vector<long>{2}));
  EXPECT_EQ(t.engine.GetCurWMENum(), 3);
}
