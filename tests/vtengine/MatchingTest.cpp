// Matching: bindings of 1 to 26 variables, distinct facts, joins through
// indexes and plain tests, priority order, re-check before firing, REMOVE.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "TestFact.h"

using vttest::FireLog;
using vttest::ruleText;
using vttest::TestEngine;
using vttest::TestFact;

namespace {

// Joins a root a to a later child b with the same Ne, marks the child and removes it. SameNe is an
// equality join; Before orders the two times.
const char* kPair =
    "RULE pair\n{\nPRIORITY = 1;\nFact a;\nFact b;\nFACT\n{\na.Kind == 1;\nb.Kind == 2;\n"
    "a.SameNe(b.Ne) != 0;\na.Before(b.Time) != 0;\n}\nACT\n{\nAPPLY\n{\na.Mark(b);\n}\nREMOVE b;\n}\n}\n";

}  // namespace

// Of the three children only fact 2 passes both joins: fact 3 differs in Ne, and fact 4 has time
// 50 against the root's 100. One removal out of four facts leaves three.
TEST(Matching, PairJoinedOnNeAndTimeMasksAndRemovesTheChild) {
  FireLog log;
  TestEngine t;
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

namespace {

// Members are destroyed in reverse order of declaration, so log must stay above t.
struct Fixture {
  FireLog log;  // outlives the engine, which reports to it when it goes
  TestEngine t;
  Fixture() { t.engine.setListener(&log); }
  // ASSERT_EQ needs a function returning void, and on failure it leaves only reg: the calling test
  // goes on without the rule.
  void reg(const std::string& text) {
    ASSERT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0) << t.engine.lastError().toString();
  }
};

}  // namespace

// A match that has fired is not built again while its fact stays held, so the second Shoot adds
// only fact 3 and the third adds nothing.
TEST(Matching, OneVariableFiresOncePerFactAcrossShoots) {
  Fixture f;
  f.reg(ruleText("one", 0, {"a"}, "a.Kind == 7;\n"));
  f.t.add(1, 7);
  f.t.add(2, 8);
  f.t.engine.Shoot();
  f.t.add(3, 7);
  f.t.engine.Shoot();
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"one:1", "one:3"}));
}

// Two facts that fit both variables give two ordered pairs. A fact never pairs with itself, so
// "1,1" and "2,2" are absent.
TEST(Matching, VariablesBindDistinctFactsInEveryOrder) {
  Fixture f;
  f.reg(ruleText("twins", 0, {"a", "b"}, "a.Kind == 1;\nb.Kind == 1;\n"));
  f.t.add(1, 1);
  f.t.add(2, 1);
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"twins:1,2", "twins:2,1"}));
}

// Each Shoot sees a partial set, and the match must come from facts of three different batches.
// The log lists facts by variable, not by arrival, hence 11,10,13. Removing b and c leaves facts
// 11 and 12.
TEST(Matching, ThreeVariablesJoinAcrossBatches) {
  Fixture f;
  f.reg(ruleText("tri", 0, {"a", "b", "c"},
                 "a.Kind == 1;\nb.Kind == 2;\nc.Kind == 3;\na.SameNe(b.Ne) != 0;\na.SameNe(c.Ne) != 0;\n"
                 "a.Before(b.Time) != 0;\na.Before(c.Time) != 0;\n",
                 "a.Mark(b);\na.Mark(c);\n", "REMOVE b;\nREMOVE c;\n"));
  f.t.add(10, 2, "ne1", 5);  // child before its root arrives
  f.t.engine.Shoot();
  f.t.add(11, 1, "ne1", 1);
  f.t.add(12, 3, "ne2", 6);  // other NE
  f.t.engine.Shoot();
  EXPECT_TRUE(f.log.fired.empty());
  f.t.add(13, 3, "ne1", 7);
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"tri:11,10,13"}));
  EXPECT_EQ(f.t.engine.GetCurWMENum(), 2);
}

// Each variable takes its own Kind, 1 to 26, and is joined to a through Ne, so exactly one binding
// exists once all 26 facts are in.
TEST(Matching, TwentySixVariablesBindOneChainWhateverTheArrivalOrder) {
  Fixture f;
  std::vector<std::string> vars;
  std::string tests;
  for (int k = 0; k < 26; ++k) {
    const std::string v(1, static_cast<char>('a' + k));
    vars.push_back(v);
    tests += v + ".Kind == " + std::to_string(k + 1) + ";\n";
    if (k) tests += "a.SameNe(" + v + ".Ne) != 0;\n";
  }
  f.reg(ruleText("chain", 0, vars, tests));
  // A fixed shuffle of 0 to 25. The variable a, on which every join rests, arrives only fifth, so
  // facts of other variables must wait for it.
  const int order[26] = {13, 2,  25, 7,  0, 19, 4, 22, 10, 16, 1,  24, 8,
                         3,  18, 11, 21, 5, 14, 9, 23, 6,  17, 12, 20, 15};
  for (int k = 0; k < 26; ++k) {
    // Checked before each insertion, so that only the last of the 26 Shoots can fire the rule.
    EXPECT_TRUE(f.log.fired.empty()) << "fired before the chain was complete";
    // The id tells the variable: order 13 gives id 113 and Kind 14, which is variable n.
    f.t.add(100 + order[k], order[k] + 1, "ne1");
    // Leaving out 13 means "ne2" has no fact of Kind 14, so its 25 facts can never complete a
    // second match.
    if (order[k] != 13) f.t.add(200 + order[k], order[k] + 1, "ne2");  // a chain that stays incomplete
    f.t.engine.Shoot();
  }
  ASSERT_EQ(f.log.fired.size(), 1u);
  std::string chain1 = "chain:";
  // Ids 100 to 125 in variable order, whatever the order of insertion.
  for (int k = 0; k < 26; ++k) chain1 += (k ? "," : "") + std::to_string(100 + k);
  EXPECT_EQ(f.log.fired[0], chain1);
}

// The higher number goes first, although "high" is registered second. Within priority 1 the fact's
// arrival counts before the rule's registration: low:1, low2:1 and only then low:2.
TEST(Matching, PriorityThenArrivalThenRegistrationOrder) {
  Fixture f;
  f.reg(ruleText("low", 1, {"a"}, "a.Kind == 1;\n"));
  f.reg(ruleText("high", 9, {"a"}, "a.Kind == 1;\n"));
  f.reg(ruleText("low2", 1, {"a"}, "a.Kind == 1;\n"));
  f.t.add(1, 1);
  f.t.add(2, 1);
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired,
            (std::vector<std::string>{"high:1", "high:2", "low:1", "low2:1", "low:2", "low2:2"}));
}

// "first" runs at priority 9 and changes or removes b; "second" matches the same b at priority 1
// and must fire only if its match still holds by then.
TEST(Matching, AMatchIsReCheckedBeforeItFires) {
  struct Case {
    const char* name;
    const char* firstActions;
    const char* firstRemoves;
    const char* secondTests;
    bool secondFires;
  };
  // The last case writes Text, which "second" does not test, so a change to the fact alone must
  // not cancel the match.
  const Case cases[] = {
      {"changed field", "b.Tag = 1;\n", "", "b.Tag == 0;\n", false},
      {"removed fact", "", "REMOVE b;\n", "", false},
      {"removed twice", "", "REMOVE b;\nREMOVE b;\n", "", false},
      {"unchanged", "b.Text = \"x\";\n", "", "b.Tag == 0;\n", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.reg(ruleText("first", 9, {"a", "b"}, "a.Kind == 1;\nb.Kind == 2;\n", c.firstActions, c.firstRemoves));
    f.reg(ruleText("second", 1, {"b"}, std::string("b.Kind == 2;\n") + c.secondTests));
    f.t.add(1, 1);
    f.t.add(2, 2);
    vttest::destroyedIds().clear();
    f.t.engine.Shoot();
    std::vector<std::string> expected{"first:1,2"};
    if (c.secondFires) expected.push_back("second:2");
    EXPECT_EQ(f.log.fired, expected) << c.name;
    const bool removed = std::string(c.firstRemoves).size() > 0;
    // Removing b twice in one action still destroys it once.
    EXPECT_EQ(vttest::destroyedIds(), removed ? std::vector<long>{2} : std::vector<long>{}) << c.name;
  }
}

// Facts 1 and 2 have already been through a Shoot when the rule arrives, and still count as new to
// it. Fact 3 joins in the same Shoot, and the last Shoot shows that neither pair repeats.
TEST(Matching, RuleRegisteredWhileFactsAreHeldSeesThemAtItsFirstShoot) {
  Fixture f;
  f.t.add(1, 1, "ne1", 1);
  f.t.add(2, 2, "ne1", 2);
  f.t.engine.Shoot();
  f.reg(ruleText("late", 0, {"a", "b"}, "a.Kind == 1;\nb.Kind == 2;\na.SameNe(b.Ne) != 0;\n"));
  f.t.add(3, 2, "ne1", 3);
  f.t.engine.Shoot();
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"late:1,2", "late:1,3"}));
}

// The log holds "r:1" twice because a rule registered again under its old name remembers no
// earlier firing. Fact 2 came while no rule was there and is matched afterwards. Deregistering
// touches rules only: both facts are still held at the end.
TEST(Matching, DeregisteredRuleStopsAndReRegisteredRuleStartsAfresh) {
  Fixture f;
  const std::string text = ruleText("r", 0, {"a"}, "a.Kind == 1;\n");
  f.reg(text);
  f.t.add(1, 1);
  f.t.engine.Shoot();
  EXPECT_EQ(f.t.engine.DeregisterRule("r"), 0);
  EXPECT_NE(f.t.engine.DeregisterRule("r"), 0);
  EXPECT_EQ(f.t.engine.lastError().tag, "unknown-rule");
  f.t.add(2, 1);
  f.t.engine.Shoot();
  f.reg(text);
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::vector<std::string>{"r:1", "r:1", "r:2"}));
  EXPECT_EQ(f.t.engine.DeregisterAllRule(), 0);
  EXPECT_TRUE(f.t.engine.ruleNames().empty());
  EXPECT_EQ(f.t.engine.GetCurWMENum(), 2);
}

TEST(Matching, JoinsNarrowedByADeclaredKeyStillRunTheirPredicate) {
  // Kin(x) implies equal families, but is stricter: the look-up on the family
  // narrows and the predicate decides, from either side of the pair.
  for (const char* join : {"a.Kin(b.Ne) != 0;\n", "b.Kin(a.Ne);\n"}) {
    Fixture f;
    f.reg(ruleText("p", 0, {"a", "b"}, std::string("a.Kind == 1;\nb.Kind == 2;\n") + join));
    TestFact::kinCalls = 0;
    // The test's own copies of the facts, so that the reference search does not depend on what the
    // engine holds.
    std::vector<TestFact> shadow;
    unsigned seed = 11;
    for (int i = 1; i <= 300; ++i) {
      // A fixed seed and unsigned arithmetic, which wraps by definition, give the same facts on
      // every run.
      seed = seed * 1103515245u + 12345u;
      const long kind = 1 + (seed >> 16) % 2;
      const std::string ne = ((seed >> 3) % 2 ? "ne" : "nf") + std::to_string((seed >> 8) % 23);
      f.t.add(i, kind, ne);
      shadow.emplace_back(i, kind, ne);
      // Shooting after every ten facts makes new facts meet those of earlier batches, not only
      // their own.
      if (i % 10 == 0) f.t.engine.Shoot();
    }
    // Taken before the loops below, which call Kin themselves.
    const long engineCalls = TestFact::kinCalls;
    std::vector<std::string> brute;
    for (const TestFact& a : shadow) {
      for (const TestFact& b : shadow) {
        if (a.Kind == 1 && b.Kind == 2 && a.Kin(b.Ne)) {
          brute.push_back("p:" + std::to_string(a.Id) + "," + std::to_string(b.Id));
        }
      }
    }
    // The engine fires in agenda order and the loops run in id order, so both lists are sorted
    // before they are compared.
    std::sort(f.log.fired.begin(), f.log.fired.end());
    std::sort(brute.begin(), brute.end());
    EXPECT_EQ(f.log.fired, brute) << join;
    // Keeps the comparison from passing on two empty or nearly empty lists.
    EXPECT_GT(brute.size(), 500u);
    // Twenty uneven families: without the look-up all of the 150 x 150 pairs would be tried.
    EXPECT_LT(engineCalls, 150 * 150 / 2) << join;
  }
}

TEST(Matching, IndexedJoinsFindWhatABruteForceSearchFinds) {
  // The same pairing written three ways: a declared equality (hashed), a field
  // equality (hashed) and an opaque predicate (scanned); all must fire alike,
  // and as a brute-force search over the facts says.
  const char* joins[] = {"a.SameNe(b.Ne) != 0;\n", "b.Ne == a.Ne;\n", "a.Near(b, a.Ne) != 0;\n"};
  std::vector<std::vector<std::string>> results;
  for (const char* join : joins) {
    Fixture f;
    f.reg(ruleText("p", 0, {"a", "b"},
                   std::string("a.Kind == 1;\nb.Kind == 2;\n") + join + "a.Before(b.Time) != 0;\n"));
    // Restarted for each join, so that all three ways of writing it see the same 300 facts.
    unsigned seed = 7;
    std::vector<TestFact> shadow;
    for (int i = 1; i <= 300; ++i) {
      seed = seed * 1103515245u + 12345u;
      const long kind = 1 + (seed >> 16) % 3;
      const std::string ne = "ne" + std::to_string((seed >> 8) % 17);
      const long time = (seed >> 4) % 100;
      f.t.add(i, kind, ne, time);
      shadow.emplace_back(i, kind, ne, time);
      if (i % 10 == 0) f.t.engine.Shoot();
    }
    std::sort(f.log.fired.begin(), f.log.fired.end());
    results.push_back(f.log.fired);
    // The search runs once, for the first join; the others are held to it through the comparisons
    // at the end.
    if (results.size() == 1) {
      std::vector<std::string> brute;
      for (const TestFact& a : shadow) {
        for (const TestFact& b : shadow) {
          // Strictly less, as Before is expected to be: a pair with equal times must not fire.
          if (a.Kind == 1 && b.Kind == 2 && a.Ne == b.Ne && a.Time < b.Time) {
            brute.push_back("p:" + std::to_string(a.Id) + "," + std::to_string(b.Id));
          }
        }
      }
      std::sort(brute.begin(), brute.end());
      EXPECT_EQ(f.log.fired, brute);
      EXPECT_GT(brute.size(), 100u);
    }
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}
