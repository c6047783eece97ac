// Routing: a new fact reaches a rule only through the tests it passes. The
// tests a rule runs on one fact against constants are run once per fact for
// every rule that shares them, the rules whose test fails are left out, and
// a look-up that finds no partner leaves out every rule that starts with it;
// none of this may leave out a rule that would have fired, or change the
// order in which they fire.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestFact.h"

using vttest::FireLog;
using vttest::ruleText;
using vttest::TestEngine;
using vttest::TestFact;

namespace {

struct Fixture {
  FireLog log;  // outlives the engine, which reports to it when it goes
  TestEngine t;
  Fixture() { t.engine.setListener(&log); }
  void reg(const std::string& text) {
    ASSERT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0) << t.engine.lastError().toString();
  }
};

// A test on one fact against constants, and what it says of a fact.
struct FactTest {
  const char* text;  // on variable a
  std::function<bool(const TestFact&)> holds;
};

const std::vector<FactTest>& factTests() {
  static const std::vector<FactTest> tests = {
      {"", [](const TestFact&) { return true; }},  // no test beyond the kind
      {"a.Near(0, \"ne1\") != 0;\n", [](const TestFact& f) { return f.Ne == "ne1"; }},
      {"a.Near(0, \"ne2\");\n", [](const TestFact& f) { return f.Ne == "ne2"; }},
      {"a.Near(0, \"ne1\") == 0;\n", [](const TestFact& f) { return f.Ne != "ne1"; }},
      {"a.Contains(a.Ne, \"2\") != 0;\n",
       [](const TestFact& f) { return f.Ne.find('2') != std::string::npos; }},
      {"a.Count(3) == 4;\n", [](const TestFact&) { return true; }},
      {"a.Count(3) == 5;\n", [](const TestFact&) { return false; }},
      {"a.Count(3) != 5;\n", [](const TestFact&) { return true; }},
      {"a.Before(10) != 0;\n", [](const TestFact& f) { return f.Time < 10; }},
      {"a.Before(20) != 0;\n", [](const TestFact& f) { return f.Time < 20; }},
      {"a.Before(10) == 0;\n", [](const TestFact& f) { return f.Time >= 10; }},
      {"a.Time < 20;\n", [](const TestFact& f) { return f.Time < 20; }},
      {"a.Ne != \"ne2\";\n", [](const TestFact& f) { return f.Ne != "ne2"; }},
  };
  return tests;
}

}  // namespace

TEST(Routing, ANewFactReachesEveryRuleWhoseTestsOnItAloneItPassesAndNoOther) {
  // All rules of one kind, so that they share one memory and its router.
  Fixture f;
  const std::vector<FactTest>& tests = factTests();
  for (std::size_t k = 0; k < tests.size(); ++k) {
    f.reg(ruleText("r" + std::to_string(k), 0, {"a"}, std::string("a.Kind == 1;\n") + tests[k].text));
  }
  f.t.engine.Shoot();  // the rules now see only the facts that arrive
  struct Arrival {
    long id;
    const char* ne;
    long time;
  };
  const Arrival arrivals[] = {{1, "ne1", 5}, {2, "ne2", 15}, {3, "ne22", 25}, {4, "ne1", 10}};
  std::vector<std::string> want;
  for (const Arrival& a : arrivals) {
    f.t.add(a.id, 1, a.ne, a.time);
    f.t.add(100 + a.id, 2, a.ne, a.time);  // another kind: no rule
    const TestFact fact(a.id, 1, a.ne, a.time);
    for (std::size_t k = 0; k < tests.size(); ++k) {
      if (tests[k].holds(fact)) want.push_back("r" + std::to_string(k) + ":" + std::to_string(a.id));
    }
  }
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, want);
}

TEST(Routing, ATestOnOneVariableIsNotTakenForTheSameTestOnAnother) {
  // Both variables of one kind: the memory's router holds both seeds of each rule.
  Fixture f;
  f.reg(ruleText("onA", 0, {"a", "b"}, "a.Kind == 1;\nb.Kind == 1;\na.Ne == b.Ne;\na.Before(10) != 0;\n"));
  f.reg(ruleText("onB", 0, {"a", "b"}, "a.Kind == 1;\nb.Kind == 1;\na.Ne == b.Ne;\nb.Before(10) != 0;\n"));
  f.t.engine.Shoot();
  f.t.add(1, 1, "ne1", 5);
  f.t.engine.Shoot();
  f.t.add(2, 1, "ne1", 15);  // binds a in onA and b in onB when it is the newest fact
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"onA:1,2", "onB:2,1"}));
}

TEST(Routing, ALookUpThatFindsNoPartnerLeavesOutOnlyTheRulesThatStartWithIt) {
  Fixture f;
  // first takes the partner of kind 2 away; second then finds none, third
  // looks for a partner of kind 3, fourth finds its partner of kind 2 and
  // fails its test on it, fifth finds the same partner and fires.
  f.reg(ruleText("first", 9, {"a", "b"}, "a.Kind == 1;\nb.Kind == 2;\na.Ne == b.Ne;\n", "", "REMOVE b;\n"));
  f.reg(ruleText("second", 5, {"a", "b"}, "a.Kind == 1;\nb.Kind == 2;\na.Ne == b.Ne;\n"));
  f.reg(ruleText("third", 4, {"a", "b"}, "a.Kind == 1;\nb.Kind == 3;\na.Ne == b.Ne;\n"));
  f.reg(ruleText("fourth", 3, {"a", "b"}, "a.Kind == 1;\nb.Kind == 4;\na.Ne == b.Ne;\nb.Time > a.Time;\n"));
  f.reg(ruleText("fifth", 2, {"a", "b"}, "a.Kind == 1;\nb.Kind == 4;\na.Ne == b.Ne;\n"));
  f.t.engine.Shoot();
  f.t.add(1, 2, "ne1");
  f.t.add(2, 3, "ne1");
  f.t.add(3, 4, "ne1", 0);
  f.t.add(4, 2, "ne2");  // on another NE: the look-up's value is the new fact's
  f.t.engine.Shoot();
  f.t.add(10, 1, "ne1", 5);
  f.t.add(11, 1, "ne2", 5);
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"first:10,1", "first:11,4", "third:10,2", "fifth:10,3"}));
}

TEST(Routing, AFactFiledInTheRecordOfOneThatLeftIsLookedUpByItsOwnValues) {
  // A held fact keeps the keys it is indexed and looked up by; the record of
  // a removed fact is reused, and must not lend the new fact the old keys.
  Fixture f;
  f.reg(ruleText("mask", 5, {"a", "b"}, "a.Kind == 1;\nb.Kind == 2;\na.Ne == b.Ne;\n", "", "REMOVE b;\n"));
  f.t.engine.Shoot();
  f.t.add(1, 2, "ne1");
  f.t.engine.Shoot();
  f.t.add(2, 1, "ne1");
  f.t.engine.Shoot();  // removes 1
  f.t.add(3, 2, "ne2");
  f.t.engine.Shoot();  // 2 is on another NE
  f.t.add(4, 1, "ne2");
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"mask:2,1", "mask:4,3"}));
  EXPECT_EQ(f.t.engine.GetCurWMENum(), 2);
}

TEST(Routing, TestsOnStateThatChangesReadTheValueItHasWhenTheyRun) {
  // Tag and Level are written by actions and by the program: a test on them
  // is never decided when the fact arrives.
  struct Case {
    const char* test;  // on a, the fact of kind 1 that arrived first
    bool fires;
  };
  const Case cases[] = {
      {"a.Tag == 1;\n", true},         {"a.Tag == 0;\n", false},     {"a.Tag != 0;\n", true},
      {"a.Level > 6;\n", true},        {"a.Level == 5;\n", false},   {"a.Text == \"new\";\n", true},
      {"a.Text != \"new\";\n", false}, {"a.Tagged() != 0;\n", true}, {"a.Tagged() == 0;\n", false},
  };
  for (const Case& c : cases) {
    for (const bool byAction : {true, false}) {
      Fixture f;
      f.reg(ruleText("set", 9, {"a"}, "a.Kind == 1;\n", "a.Tag = 1;\na.Level = 7;\na.Text = \"new\";\n"));
      f.reg(ruleText("check", 0, {"a", "b"},
                     std::string("a.Kind == 1;\nb.Kind == 2;\na.Ne == b.Ne;\n") + c.test));
      f.t.engine.Shoot();
      if (byAction) {
        f.t.add(1, 1, "ne1");
        f.t.engine.Shoot();  // "set" changes fact 1
      } else {
        f.t.engine.DeregisterRule("set");
        TestFact* fact = f.t.add(1, 1, "ne1");
        fact->Tag = 1;  // the program changes it after inserting it
        fact->Level = 7;
        fact->Text = "new";
      }
      f.t.add(2, 2, "ne1");
      f.t.engine.Shoot();
      std::vector<std::string> want;
      if (byAction) want.push_back("set:1");
      if (c.fires) want.push_back("check:1,2");
      EXPECT_EQ(f.log.fired, want) << c.test
                                   << (byAction ? " changed by an action" : " changed by the program");
    }
  }
}

namespace {

// splitmix64: the same stream on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = state_ += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// A rule of one or two facts of kinds 1 and 2, joined on Ne or not, each
// fact with zero to two tests on it alone drawn from factTests().
std::string randomRule(Random& r, const std::string& name) {
  const std::vector<FactTest>& tests = factTests();
  const std::size_t n = 1 + r.below(2);
  const std::vector<std::string> vars =
      n == 1 ? std::vector<std::string>{"a"} : std::vector<std::string>{"a", "b"};
  std::string body;
  for (const std::string& v : vars) {
    body += v + ".Kind == " + std::to_string(1 + r.below(2)) + ";\n";
    for (std::size_t k = r.below(3); k > 0; --k) {
      std::string text = tests[r.below(tests.size())].text;
      for (std::size_t at = text.find("a."); at != std::string::npos; at = text.find("a.", at + 2)) {
        text.replace(at, 1, v);
      }
      body += text;
    }
  }
  if (n == 2 && r.below(3) != 0) body += "a.Ne == b.Ne;\n";
  const std::string removes = r.below(3) == 0 ? "REMOVE " + vars[r.below(n)] + ";\n" : "";
  return ruleText(name, static_cast<int>(r.below(3)), vars, body, "", removes);
}

// When the rules are registered: before the facts arrive (routed), after
// them but before any Shoot (every held fact is new: routed too), or after a
// Shoot has held them (every held fact looked at, no router).
enum class Rules { First, BeforeTheShoot, AfterAShoot };

// One Shoot of the rules over the same facts.
std::vector<std::string> playOnce(std::uint64_t seed, Rules when) {
  FireLog log;
  std::vector<std::string> fired;
  {
    TestEngine t;
    t.engine.setListener(&log);
    Random r(seed);
    std::vector<std::string> rules;
    for (std::size_t k = 2 + r.below(12); k > 0; --k) rules.push_back(randomRule(r, "r" + std::to_string(k)));
    auto registerAll = [&] {
      for (const std::string& text : rules) {
        EXPECT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0)
            << t.engine.lastError().toString();
      }
    };
    if (when == Rules::First) {
      registerAll();
      t.engine.Shoot();
    }
    static const char* const kNes[] = {"ne1", "ne2", "ne22", "nf1"};
    for (long id = 1, count = 2 + static_cast<long>(r.below(12)); id <= count; ++id) {
      t.add(id, static_cast<long>(1 + r.below(2)), kNes[r.below(4)], static_cast<long>(r.below(30)));
    }
    if (when == Rules::AfterAShoot) t.engine.Shoot();  // no rule yet: the facts are then held, not new
    if (when != Rules::First) registerAll();
    t.engine.Shoot();
    fired = log.fired;
  }
  return fired;
}

}  // namespace

TEST(Routing, RoutedFactsFireAsRulesThatLookAtEveryHeldFact) {
  std::size_t fired = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const std::vector<std::string> scanned = playOnce(seed, Rules::AfterAShoot);
    ASSERT_EQ(playOnce(seed, Rules::First), scanned) << "seed " << seed;
    ASSERT_EQ(playOnce(seed, Rules::BeforeTheShoot), scanned) << "seed " << seed;
    fired += scanned.size();
  }
  EXPECT_GT(fired, 1000u);  // the scripts do fire
}
