// Explain: the verdict is the engine's (all hold exactly when the rule fires
// for those facts), the first failing test is named with both values, and
// nothing of the engine changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include "TestFact.h"

using vttest::TestEngine;
using vttest::TestFact;

namespace {

// A second class: its declared equality can be made to lie, and one predicate throws.
struct Mirror {
  std::string Ne;
  long Lie = 0;
  // Any nonzero Lie makes this false even for equal texts, while a look-up by Ne still pairs the
  // two facts. That gap is what the liar rule needs to reach the re-check.
  bool SameNe(const std::string& ne) const { return Ne == ne && !Lie; }
  bool Boom() const { throw std::runtime_error("boom"); }
};

// Each Fixture calls this, but the function-local static runs the registration once per process.
// The equality line declares SameNe in terms of Ne, so the engine may answer it by a look-up on
// that field.
void registerMirror() {
  static const bool done = vt::ClassBuilder<Mirror>("ExplainMirror")
                               .field<&Mirror::Ne>("Ne")
                               .field<&Mirror::Lie>("Lie")
                               .method<&Mirror::SameNe>("SameNe")
                               .equality("SameNe", "Ne")
                               .method<&Mirror::Boom>("Boom")
                               .registerClass();
  (void)done;
}

// Constant tests (an equality, an ordering), a predicate join a look-up
// answers, an equality join on writable fields, an ordering test, and a test
// of one variable that is not constant (run first when that variable seeds).
const char* kMask =
    "RULE mask\n"             // 1
    "{\n"                     // 2
    "PRIORITY = 2;\n"         // 3
    "Fact a, b;\n"            // 4
    "FACT\n"                  // 5
    "{\n"                     // 6
    "a.Kind == 1;\n"          // 7
    "b.Kind == 2;\n"          // 8
    "b.Time < 100;\n"         // 9
    "b.SameNe(a.Ne) != 0;\n"  // 10
    "a.Level == b.Level;\n"   // 11
    "a.Time <  // earlier\n"  // 12
    "  b.Time;\n"             // 13
    "a.Tag == 0;\n"           // 14
    "}\n"
    "ACT\n{\nAPPLY\n{\nb.Tag = 1;\n}\n}\n}\n";

// A predicate a look-up on a declared key narrows.
const char* kKin =
    "RULE kin\n{\nFact a;\nFact b;\nFACT\n{\na.Kind == 1;\nb.Kind == 3;\nb.Kin(a.Ne);\n}\nACT\n{\n}\n}\n";

// A declared equality that may lie: the look-up finds the pair, the re-check refuses it.
const char* kLiar = "RULE liar\n{\nOther m, n;\nFACT\n{\nm.SameNe(n.Ne) != 0;\n}\nACT\n{\n}\n}\n";

// "rule:fact,fact" by the facts' addresses.
std::string matchKey(const std::string& rule, const std::vector<void*>& facts) {
  // The order of the facts is part of the key, so (a, b) and (b, a) differ, and two facts with
  // equal contents differ by address. With facts at 16 and 32, rule mask gives "mask:16,32". A key
  // means something only while its facts are alive.
  std::string s = rule + ":";
  for (std::size_t k = 0; k < facts.size(); ++k) {
    s += (k ? "," : "") + std::to_string(reinterpret_cast<std::uintptr_t>(facts[k]));
  }
  return s;
}

class FireLog : public vt::Listener {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override {
    fired.insert(matchKey(rule, facts));
    // The pointer is null unless a test sets it, so firings are normally just recorded. The facts
    // go in as bare addresses with no class name, which works because the engine holds them; a
    // fact it does not hold would be refused without a class.
    if (engine) {  // explain the firing from inside it: every test must hold
      const vt::ExplainResult r =
          engine->explainMatch(rule, std::vector<vt::FactRef>(facts.begin(), facts.end()));
      EXPECT_TRUE(r.error.ok()) << r.error.toString();
      EXPECT_TRUE(r.holds) << rule;
      ++explainedInFire;
    }
  }
  // A multiset keeps repeats, so a rule that fired twice for the same facts shows up as a count of
  // 2 instead of being folded into one.
  std::multiset<std::string> fired;
  VtRuleEngine* engine = nullptr;
  int explainedInFire = 0;
};

struct Fixture {
  // Members are destroyed in reverse order of declaration. Keep the log above the engine, which
  // holds a raw pointer to it as its listener.
  FireLog log;  // outlives the engine
  TestEngine t;
  Fixture() {
    registerMirror();
    // One file per process: the tests of this file run side by side.
    const std::string conf = ::testing::TempDir() + "explain_conf_" + std::to_string(::getpid()) + ".ini";
    // The sections map the type names used in the rule texts to registered classes: Fact to
    // TestFact, Other to ExplainMirror. The unnamed stream closes at the end of this statement, so
    // the file is complete before init reads it.
    std::ofstream(conf) << "[type Fact]\nclass = TestFact\n[type Other]\nclass = ExplainMirror\n";
    EXPECT_EQ(t.engine.init("", conf.c_str()), 0) << t.engine.lastError().toString();
    std::remove(conf.c_str());
    t.engine.setListener(&log);
    // Later tests count on exactly these three rules: ruleInfos must give 3, and ruleNames gives 4
    // once a test adds its own.
    for (const char* text : {kMask, kKin, kLiar}) {
      EXPECT_EQ(t.engine.RegisterRule(text, VT_RULE_TYPE_NORMAL), 0) << t.engine.lastError().toString();
    }
  }
  // The engine gets a heap copy and nothing in this file deletes it. The returned address is the
  // fact's identity for explainMatch and matchKey, so the caller's own TestFact can be reused or
  // changed without touching the held one.
  TestFact* add(const TestFact& f) {
    auto* held = new TestFact(f);
    t.engine.InsertElement("TestFact", held, 60);
    return held;
  }
};

// Level has the same default for every fact, so a.Level == b.Level holds unless a case sets the
// levels apart.
TestFact fact(long kind, const char* ne, long time, long level = 5) {
  TestFact f(0, kind, ne, time);
  f.Level = level;
  return f;
}

struct Seen {
  std::uint64_t inserted, matched, fired, stale, retired;
  std::size_t facts, destroyed;
  bool operator==(const Seen& o) const {
    return inserted == o.inserted && matched == o.matched && fired == o.fired && stale == o.stale &&
           retired == o.retired && facts == o.facts && destroyed == o.destroyed;
  }
};

Seen seen(const VtRuleEngine& engine) {
  const vt::Stats s = engine.stats();
  // The braces fill Seen in declaration order. Several neighbours share a type, so a swapped pair
  // would still compile; change both lists together. The destroyed count comes from a list outside
  // the engine, so a test that relies on its absolute value has to clear it first.
  return {s.inserted, s.matched, s.fired, s.stale, s.retired, s.facts, vttest::destroyedIds().size()};
}

}  // namespace

TEST(Explain, AllHoldExactlyWhenTheRuleFiresElseTheFirstFailingTestWithBothValues) {
  struct Case {
    const char* name;
    TestFact a, b;
    bool bFirst;          // b inserted before a: the plan a seeds runs
    const char* failing;  // null: the rule fires
    vt::ExplainStage stage;
    int line;
    const char* lhs;
    const char* rhs;
  };
  using S = vt::ExplainStage;
  // Each failing row breaks exactly one test of the mask rule. The expected failure is therefore
  // the same whichever fact seeds the plan, which lets one row serve both the held facts and the
  // scratch copies, even where b was inserted first and the two may run different plans.
  const Case cases[] = {
      {"all hold", fact(1, "ne1", 10), fact(2, "ne1", 20), false, nullptr, S::Join, 0, "", ""},
      {"all hold, b first", fact(1, "ne1", 10), fact(2, "ne1", 20), true, nullptr, S::Join, 0, "", ""},
      {"a of another kind", fact(3, "ne1", 10), fact(2, "ne1", 20), false, "a.Kind == 1", S::Alpha, 7, "3",
       "1"},
      {"b too late", fact(1, "ne1", 10), fact(2, "ne1", 150), false, "b.Time < 100", S::Alpha, 9, "150",
       "100"},
      {"other NE", fact(1, "ne1", 10), fact(2, "ne2", 20), false, "b.SameNe(a.Ne) != 0", S::LookUp, 10, "0",
       "0"},
      {"other NE, b first", fact(1, "ne1", 10), fact(2, "ne2", 20), true, "b.SameNe(a.Ne) != 0", S::LookUp,
       10, "0", "0"},
      {"other level", fact(1, "ne1", 10, 5), fact(2, "ne1", 20, 4), false, "a.Level == b.Level", S::Join, 11,
       "5", "4"},
      {"wrong order", fact(1, "ne1", 30), fact(2, "ne1", 20), false, "a.Time < b.Time", S::Join, 12, "30",
       "20"},
      {"wrong order, b first", fact(1, "ne1", 30), fact(2, "ne1", 20), true, "a.Time < b.Time", S::Join, 12,
       "30", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each row keeps facts of earlier rows from joining with these.
    Fixture f;
    TestFact* b = c.bFirst ? f.add(c.b) : nullptr;
    TestFact* a = f.add(c.a);
    if (!b) b = f.add(c.b);
    // The same facts held (not yet shot) and as scratch copies the engine does not hold.
    TestFact sa = c.a, sb = c.b;
    // Both explanations are taken before Shoot, so they are predictions that the firing then
    // confirms or contradicts. The scratch facts must name their class, since the engine has no
    // record of them to take it from.
    const vt::ExplainResult held = f.t.engine.explainMatch("mask", {a, b});
    const vt::ExplainResult scratch =
        f.t.engine.explainMatch("mask", {vt::FactRef(&sa, "TestFact"), vt::FactRef(&sb, "TestFact")});
    f.t.engine.Shoot();
    // The key holds the facts in the order a, b. A count of exactly 1 also rejects a pair that
    // fired twice.
    const bool fired = f.log.fired.count(matchKey("mask", {a, b})) == 1;
    EXPECT_EQ(fired, c.failing == nullptr);
    for (const vt::ExplainResult* r : {&held, &scratch}) {
      ASSERT_TRUE(r->error.ok()) << r->error.toString();
      EXPECT_EQ(r->holds, fired);
      if (!c.failing) {
        // The FACT block has seven conditions, the one spread over two lines counting once. With
        // no failure to stop at, all of them are listed.
        EXPECT_EQ(r->tests.size(), 7u);  // each test once
        continue;
      }
      const vt::TestOutcome* why = r->failure();
      ASSERT_NE(why, nullptr);
      EXPECT_EQ(why->text, c.failing);
      EXPECT_EQ(why->stage, c.stage);
      EXPECT_EQ(why->line, c.line);
      // Values are compared as text. In the wrong-order row they are 30 and 20. In the other-NE
      // rows the call gives 0 and the literal is 0, so != fails.
      EXPECT_EQ(why->lhs.value, c.lhs);
      EXPECT_EQ(why->rhs.value, c.rhs);
      EXPECT_FALSE(why->holds);
      // Everything before the last outcome must hold, so the failing test is the last one listed
      // and explain stopped there. Writing k + 1 < size avoids the unsigned wrap that size - 1
      // would have on an empty list.
      for (std::size_t k = 0; k + 1 < r->tests.size(); ++k)
        EXPECT_TRUE(r->tests[k].holds) << r->tests[k].text;
    }
  }
}

TEST(Explain, TheNewestFactChoosesThePlanAndSoTheFirstFailingTest) {
  struct Case {
    const char* name;
    bool bFirst;
    bool scratch;
    const char* failing;
  };
  const Case cases[] = {
      {"b newest: b seeds, a joins", false, false, "a.Level == b.Level"},
      {"a newest: a seeds its own tests first", true, false, "a.Tag == 0"},
      {"not held: the last given is newest", false, true, "a.Level == b.Level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    TestFact tagged = fact(1, "ne1", 10, 5);
    tagged.Tag = 1;
    const TestFact other = fact(2, "ne1", 20, 4);
    TestFact* b = c.bFirst ? f.add(other) : nullptr;
    TestFact* a = f.add(tagged);
    if (!b) b = f.add(other);
    TestFact sa = tagged, sb = other;
    const vt::ExplainResult r =
        c.scratch
            ? f.t.engine.explainMatch("mask", {vt::FactRef(&sa, "TestFact"), vt::FactRef(&sb, "TestFact")})
            : f.t.engine.explainMatch("mask", {a, b});
    ASSERT_NE(r.failure(), nullptr);
    EXPECT_EQ(r.failure()->text, c.failing);
    EXPECT_EQ(r.failure()->stage, vt::ExplainStage::Join);
    // Either plan must refuse the pair, so the order changes the explanation but not the verdict.
    f.t.engine.Shoot();
    EXPECT_TRUE(f.log.fired.empty());
  }
}

TEST(Explain, OperandsShowFieldsOperatorsCallArgumentsAndTheDeclaredField) {
  Fixture f;
  TestFact* a = f.add(fact(1, "ne\"1", 30));
  TestFact* b = f.add(fact(2, "ne2", 20));
  vt::ExplainResult r = f.t.engine.explainMatch("mask", {a, b});
  const vt::TestOutcome* why = r.failure();
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->op, "!=");
  EXPECT_EQ(why->lhs.text, "b.SameNe(a.Ne)");
  EXPECT_EQ(why->lhs.member, "SameNe");
  ASSERT_EQ(why->lhs.args.size(), 1u);
  EXPECT_EQ(why->lhs.args[0].text, "a.Ne");
  EXPECT_EQ(why->lhs.args[0].member, "Ne");
  // Text values are shown in quotes with inner quotes escaped, so ne"1 reads as "ne\"1". Numbers,
  // as in the cases above, are shown bare.
  EXPECT_EQ(why->lhs.args[0].value, "\"ne\\\"1\"");
  EXPECT_EQ(why->lhs.receiverField, "b.Ne");
  EXPECT_EQ(why->lhs.receiverValue, "\"ne2\"");
  EXPECT_EQ(why->rhs.text, "0");
  EXPECT_EQ(why->vars, (std::vector<std::string>{"a", "b"}));

  // A test written across lines reads as one, without its comment.
  TestFact sb = *b;
  // Giving the copy a's Ne lets the look-up pass, so explain moves on. The levels are equal at 5,
  // and the next test fails as 30 < 20. The request mixes a held fact with a scratch one.
  sb.Ne = a->Ne;
  r = f.t.engine.explainMatch("mask", {a, vt::FactRef(&sb, "TestFact")});
  why = r.failure();
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->text, "a.Time < b.Time");
  EXPECT_EQ(why->op, "<");
  EXPECT_EQ(why->lhs.text, "a.Time");
  EXPECT_EQ(why->lhs.member, "Time");
  EXPECT_EQ(why->rhs.text, "b.Time");
  // Index 3 follows the three constant tests: a.Kind, b.Kind and b.Time.
  EXPECT_EQ(r.tests[3].text, "b.SameNe(a.Ne) != 0");  // the look-up that found b
  EXPECT_EQ(r.tests[3].lhs.receiverValue, r.tests[3].lhs.args[0].value);
}

TEST(Explain, NarrowingLookUpsAndReChecksFailWhereTheEngineDoes) {
  struct Case {
    const char* name;
    const char* ruleName;
    const char* aNe;
    const char* bNe;
    long lie;
    const char* failing;
    vt::ExplainStage stage;
  };
  using S = vt::ExplainStage;
  // The kin rows separate the look-up from the predicate. With ne1 and xy1 the look-up already
  // finds nothing. With ne1 and ne12 it does find the fact, and the predicate itself then refuses
  // it at the join stage. In the lying row the texts are equal, so the look-up succeeds and SameNe
  // fails when run again.
  const Case cases[] = {
      {"kin: one family", "kin", "ne1", "ne1", 0, nullptr, S::Join},
      {"kin: other family", "kin", "ne1", "xy1", 0, "b.Kin(a.Ne)", S::LookUp},
      {"kin: family, odd lengths", "kin", "ne1", "ne12", 0, "b.Kin(a.Ne)", S::Join},
      {"liar: truthful", "liar", "ne1", "ne1", 0, nullptr, S::Join},
      {"liar: lies", "liar", "ne1", "ne1", 1, "m.SameNe(n.Ne) != 0", S::Recheck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::vector<void*> facts;
    if (std::string(c.ruleName) == "kin") {
      facts = {f.add(fact(1, c.aNe, 0)), f.add(fact(3, c.bNe, 0))};
    } else {
      // Both mirrors get the same Lie, so the pair is refused whichever of them binds m.
      auto* m = new Mirror{c.aNe, c.lie};
      auto* n = new Mirror{c.bNe, c.lie};
      f.t.engine.InsertElement("ExplainMirror", m, 60);
      f.t.engine.InsertElement("ExplainMirror", n, 60);
      facts = {m, n};
    }
    const vt::ExplainResult r =
        f.t.engine.explainMatch(c.ruleName, std::vector<vt::FactRef>(facts.begin(), facts.end()));
    f.t.engine.Shoot();
    ASSERT_TRUE(r.error.ok()) << r.error.toString();
    // In the truthful liar row the mirrors also satisfy the rule with their roles swapped. That
    // match has a key of its own, so the count for this order stays 1.
    const bool fired = f.log.fired.count(matchKey(c.ruleName, facts)) == 1;
    EXPECT_EQ(r.holds, fired);
    EXPECT_EQ(fired, c.failing == nullptr);
    if (!c.failing) continue;
    ASSERT_NE(r.failure(), nullptr);
    EXPECT_EQ(r.failure()->text, c.failing);
    EXPECT_EQ(r.failure()->stage, c.stage);
  }
}

TEST(Explain, AgreesWithFiringOnEveryPairOfARandomTable) {
  Fixture f;
  std::vector<TestFact*> held;
  unsigned seed = 5;
  for (int i = 1; i <= 40; ++i) {
    // The seed is fixed and unsigned arithmetic wraps, so the table is the same on every run.
    // Kinds run from 1 to 3, levels are 4 or 5, and times run from 0 to 119, so some miss the
    // limit of 100.
    seed = seed * 1103515245u + 12345u;
    TestFact x = fact(1 + (seed >> 16) % 3, (seed >> 5) % 2 ? "ne1" : ((seed >> 6) % 2 ? "ne22" : "xy1"),
                      (seed >> 8) % 120, 4 + (seed >> 12) % 2);
    x.Id = i;
    held.push_back(f.add(x));
  }
  std::multiset<std::string> explained;
  // The liar rule is left out because no ExplainMirror fact is inserted, so it cannot fire.
  for (const char* rule : {"mask", "kin"}) {
    for (TestFact* a : held) {
      for (TestFact* b : held) {
        // Giving one fact for two variables is an error, which would trip the assertion below. The
        // 40 facts leave 1560 ordered pairs for each rule.
        if (a == b) continue;
        const vt::ExplainResult r = f.t.engine.explainMatch(rule, {a, b});
        ASSERT_TRUE(r.error.ok()) << r.error.toString();
        if (r.holds) explained.insert(matchKey(rule, {a, b}));
      }
    }
  }
  f.log.engine = &f.t.engine;  // and once more from inside each firing
  // The action of mask sets b.Tag, but only a.Tag is tested, and a has kind 1 while b has kind 2.
  // No firing can therefore undo another match, and verdicts collected before Shoot still apply
  // during it.
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, explained);
  // Without a minimum, two empty sets would agree and the test would prove nothing.
  EXPECT_GT(explained.size(), 10u);
  EXPECT_EQ(f.log.explainedInFire, static_cast<int>(explained.size()));
}

TEST(Explain, ChangesNothingOfTheEngine) {
  Fixture f;
  TestFact* a = f.add(fact(1, "ne1", 10));
  TestFact* b = f.add(fact(2, "ne1", 20));
  TestFact* c = f.add(fact(2, "ne1", 5));
  vttest::destroyedIds().clear();
  const Seen before = seen(f.t.engine);
  // This failure leaves a known last error behind. The one-fact request in the loop also fails,
  // but its error must travel in the result and leave this one in place.
  ASSERT_EQ(f.t.engine.DeregisterRule("nothing"), vt::kErrNotFound);
  const std::string lastError = f.t.engine.lastError().toString();
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(f.t.engine.explainMatch("mask", {a, b}).holds);
    // c has the right kind and its time 5 is below 100, so it can bind b; the pair still fails
    // because a's time 10 is not below 5.
    EXPECT_FALSE(f.t.engine.explainMatch("mask", {a, c}).holds);
    EXPECT_TRUE(f.t.engine.explainBind("mask", "b", c).holds);
    EXPECT_FALSE(f.t.engine.explainMatch("mask", {a}).error.ok());
  }
  EXPECT_TRUE(seen(f.t.engine) == before);
  EXPECT_EQ(f.t.engine.lastError().toString(), lastError);
  EXPECT_EQ(b->Tag, 0);
  // The facts explained are still pending: the next Shoot finds the match once.
  f.t.engine.Shoot();
  EXPECT_EQ(f.log.fired, (std::multiset<std::string>{matchKey("mask", {a, b})}));
  EXPECT_EQ(b->Tag, 1);
  const Seen after = seen(f.t.engine);
  // The firing set b.Tag to 1, but mask tests only a.Tag, so the pair still satisfies every
  // condition.
  EXPECT_TRUE(f.t.engine.explainMatch("mask", {a, b}).holds);  // explain does not know a binding fired
  EXPECT_TRUE(seen(f.t.engine) == after);
}

TEST(Explain, AFactMethodCallingBackIsRefusedWhileExplainRuns) {
  Fixture f;
  const char* rule = "RULE cb\n{\nFact a;\nFACT\n{\na.CallBack();\n}\nACT\n{\n}\n}\n";
  ASSERT_EQ(f.t.engine.RegisterRule(rule, VT_RULE_TYPE_NORMAL), 0);
  TestFact* a = f.add(fact(1, "ne1", 0));
  TestFact::reenter = &f.t.engine;
  // Starting from 0 means that the error code checked below can only have been stored by the
  // callback during this explain.
  TestFact::reenterResult = 0;
  const vt::ExplainResult r = f.t.engine.explainMatch("cb", {a});
  // These members are static and outlive the test, while the engine dies with the Fixture, so the
  // pointer must not stay set.
  TestFact::reenter = nullptr;
  EXPECT_TRUE(r.holds);
  EXPECT_EQ(TestFact::reenterResult, vt::kErrReentrant);
  EXPECT_EQ(f.t.engine.ruleNames().size(), 4u);  // DeregisterAllRule was refused
}

TEST(Explain, BindSaysWhichVariablesAFactCanBindByTheirConstantTests) {
  Fixture f;
  TestFact* late = f.add(fact(2, "ne1", 150));
  TestFact scratch = fact(1, "ne1", 150);
  const vt::FactRef s(&scratch, "TestFact");

  // Only a.Kind == 1 is checked. The test on a.Tag involves a alone but does not count as
  // constant, and joins need a second fact.
  EXPECT_TRUE(f.t.engine.explainBind("mask", "a", s).holds);
  vt::ExplainResult r = f.t.engine.explainBind("mask", "b", s);
  ASSERT_NE(r.failure(), nullptr);
  EXPECT_EQ(r.failure()->text, "b.Kind == 2");  // rule-text order: the kind before the time
  EXPECT_EQ(r.failure()->lhs.value, "1");
  // The scratch fact would also fail on time, with 150 against 100, but explain stops at the kind.
  // The late fact below passes the kind and so lists two tests.
  EXPECT_EQ(r.tests.size(), 1u);

  r = f.t.engine.explainBind("mask", "b", late);
  ASSERT_NE(r.failure(), nullptr);
  EXPECT_EQ(r.failure()->text, "b.Time < 100");
  EXPECT_EQ(r.failure()->stage, vt::ExplainStage::Alpha);
  EXPECT_EQ(r.failure()->vars, (std::vector<std::string>{"b"}));
  EXPECT_EQ(r.tests.size(), 2u);

  const std::vector<vt::RuleInfo> infos = f.t.engine.ruleInfos();
  ASSERT_EQ(infos.size(), 3u);
  // The rules come back in name order (kin, liar, mask), not in the order they were registered.
  EXPECT_EQ(infos[1].name, "liar");
  EXPECT_EQ(infos[2].name, "mask");
  EXPECT_EQ(infos[2].priority, 2);
  ASSERT_EQ(infos[2].vars.size(), 2u);
  EXPECT_EQ(infos[2].vars[1].name, "b");
  EXPECT_EQ(infos[2].vars[1].className, "TestFact");
  // The class name is the registered one, not the type name Other that the rule text uses.
  EXPECT_EQ(infos[1].vars[0].className, "ExplainMirror");
}

TEST(Explain, BadRequestsGiveAClearErrorAndEvaluateNothing) {
  Fixture f;
  TestFact* a = f.add(fact(1, "ne1", 10));
  TestFact* b = f.add(fact(2, "ne1", 20));
  auto* heldMirror = new Mirror{"ne1", 0};
  f.t.engine.InsertElement("ExplainMirror", heldMirror, 60);
  Mirror scratchMirror{"ne1", 0};
  TestFact scratch = fact(2, "ne1", 20);
  struct Case {
    const char* name;
    const char* rule;
    std::vector<vt::FactRef> facts;
    int code;
    const char* tag;
    const char* says;
  };
  // Most rows share the code kErrArgument, so the tag is what tells the causes apart.
  const Case cases[] = {
      {"unknown rule", "nope", {a, b}, vt::kErrNotFound, "unknown-rule", "no rule named 'nope'"},
      {"one fact for two", "mask", {a}, vt::kErrArgument, "fact-count", "binds 2 facts (a, b); 1 given"},
      {"three facts for two", "mask", {a, b, a}, vt::kErrArgument, "fact-count", "3 given"},
      {"null fact", "mask", {a, vt::FactRef(nullptr)}, vt::kErrArgument, "null-argument", "'b'"},
      {"unknown class",
       "mask",
       {a, vt::FactRef(&scratch, "Nope")},
       vt::kErrArgument,
       "unknown-class",
       "'Nope'"},
      {"scratch of another class",
       "mask",
       {a, vt::FactRef(&scratchMirror, "ExplainMirror")},
       vt::kErrArgument,
       "wrong-class",
       "'b' binds class 'TestFact'"},
      {"held of another class",
       "mask",
       {heldMirror, b},
       vt::kErrArgument,
       "wrong-class",
       "of class 'ExplainMirror'"},
      {"held, named as another class",
       "mask",
       {vt::FactRef(a, "ExplainMirror"), b},
       vt::kErrArgument,
       "wrong-class",
       "held as class 'TestFact'"},
      {"not held, no class", "mask", {a, &scratch}, vt::kErrArgument, "not-held", "not held"},
      {"same fact twice", "mask", {a, a}, vt::kErrArgument, "same-fact", "'a' and 'b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vt::ExplainResult r = f.t.engine.explainMatch(c.rule, c.facts);
    EXPECT_EQ(r.error.code, c.code);
    EXPECT_EQ(r.error.tag, c.tag);
    EXPECT_NE(r.error.message.find(c.says), std::string::npos) << r.error.message;
    EXPECT_FALSE(r.holds);
    EXPECT_TRUE(r.tests.empty());
    // A null failure alone does not mean that the facts match: a refused request has no tests and
    // so no failing one. Look at error first, then holds.
    EXPECT_EQ(r.failure(), nullptr);
  }
  const vt::ExplainResult v = f.t.engine.explainBind("mask", "c", a);
  EXPECT_EQ(v.error.tag, "unknown-variable");
  EXPECT_NE(v.error.message.find("declares a, b"), std::string::npos) << v.error.message;
  EXPECT_EQ(f.t.engine.explainBind("mask", "a", heldMirror).error.tag, "wrong-class");

  // A predicate that throws ends explain with an error naming the test.
  ASSERT_EQ(f.t.engine.RegisterRule("RULE boom\n{\nOther m;\nFACT\n{\nm.Boom();\n}\nACT\n{\n}\n}\n",
                                    VT_RULE_TYPE_NORMAL),
            0);
  const vt::ExplainResult thrown = f.t.engine.explainMatch("boom", {heldMirror});
  EXPECT_EQ(thrown.error.tag, "test-threw");
  EXPECT_NE(thrown.error.message.find("'m.Boom()' (line 6) threw: boom"), std::string::npos)
      << thrown.error.message;
  EXPECT_FALSE(thrown.holds);
}
