// The lazy agenda: a Shoot that builds a rule's matches only when they are
// due fires exactly what building every match first fires, in the same order,
// and builds none for a fact removed before its turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestFact.h"

using vttest::TestEngine;
using vttest::TestFact;

namespace {

// Every firing and retirement, in order: "rule:id,id" and "~id:reason".
class EventLog : public vt::Listener {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override {
    std::string s = rule + ":";
    for (std::size_t k = 0; k < facts.size(); ++k) {
      s += (k ? "," : "") + std::to_string(static_cast<TestFact*>(facts[k])->Id);
    }
    events.push_back(s);
  }
  void onRetire(void* fact, const std::string&, vt::RetireReason reason) override {
    events.push_back("~" + std::to_string(static_cast<TestFact*>(fact)->Id) + ":" +
                     vt::retireReasonName(reason));
  }
  std::vector<std::string> events;
};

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
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T, std::size_t N>
  const T& pick(const T (&options)[N]) {
    return options[below(N)];
  }

 private:
  std::uint64_t state_;
};

std::string var(std::size_t v) { return std::string(1, static_cast<char>('a' + v)); }

// A rule of 1 to 3 variables of kinds 1 to 3 (two of one kind share a memory),
// joined by hashed equalities, a look-up that narrows, or scanned predicates;
// sometimes also testing state that actions change; acting on and removing
// its facts.
std::string randomRule(Random& r, const std::string& name) {
  static const int kPriorities[] = {0, 1, 1, 4, 9};
  const std::size_t n = 1 + r.below(3);
  std::string text = "RULE " + name + "\n{\nPRIORITY = " + std::to_string(r.pick(kPriorities)) + ";\n";
  for (std::size_t v = 0; v < n; ++v) text += "Fact " + var(v) + ";\n";
  text += "FACT\n{\n";
  for (std::size_t v = 0; v < n; ++v) {
    text += var(v) + ".Kind == " + std::to_string(1 + r.below(3)) + ";\n";
    if (r.chance(20)) text += var(v) + ".Time > 4;\n";
  }
  // X and Y stand for the two variables; the empty one leaves them unjoined.
  static const char* const kJoins[] = {"X.Ne == Y.Ne;\n",
                                       "Y.SameNe(X.Ne) != 0;\n",
                                       "X.Kin(Y.Ne) != 0;\n",
                                       "X.Before(Y.Time) != 0;\n",
                                       "X.Near(Y, X.Ne) != 0;\n",
                                       "X.Time <= Y.Time;\n",
                                       ""};
  for (std::size_t v = 1; v < n; ++v) {
    const char x = static_cast<char>('a' + r.below(v));
    const char y = static_cast<char>('a' + v);
    for (const char* c = r.pick(kJoins); *c; ++c) text += *c == 'X' ? x : *c == 'Y' ? y : *c;
  }
  if (r.chance(25)) {
    static const char* const kChangeable[] = {".Tag == 0;\n", ".Level > 3;\n", ".Tagged() == 0;\n"};
    text += var(r.below(n)) + r.pick(kChangeable);
  }
  text += "}\nACT\n{\nAPPLY\n{\n";
  if (n > 1 && r.chance(30)) text += var(0) + ".Mark(" + var(n - 1) + ");\n";
  if (r.chance(30)) text += var(r.below(n)) + ".Bump();\n";
  if (r.chance(20)) text += var(r.below(n)) + ".Tag = 1;\n";
  text += "}\n";
  if (r.chance(45)) text += "REMOVE " + var(r.below(n)) + ";\n";
  if (r.chance(10)) text += "REMOVE " + var(r.below(n)) + ";\n";
  return text + "}\n}\n";
}

// Where two event logs part, for a failure message short enough to read.
std::string firstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::size_t k = 0;
  while (k < got.size() && k < want.size() && got[k] == want[k]) ++k;
  auto at = [k](const std::vector<std::string>& v) { return k < v.size() ? v[k] : std::string("(end)"); };
  return "event " + std::to_string(k) + ": " + at(got) + " instead of " + at(want);
}

struct Outcome {
  std::vector<std::string> events;
  vt::Stats stats;
};

// Rules, facts, Shoots, expiries, rules registered and deregistered between
// Shoots, all drawn from `seed`: the same script whatever the agenda.
Outcome play(std::uint64_t seed, bool eager) {
  EventLog log;  // outlives the engine, which reports to it when it goes
  Outcome out;
  {
    TestEngine t;
    t.engine.setEagerAgenda(eager);
    t.engine.setListener(&log);
    Random r(seed);
    std::vector<std::string> rules;
    auto addRule = [&] {
      const std::string name = "r" + std::to_string(rules.size());
      const std::string text = randomRule(r, name);
      EXPECT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0)
          << t.engine.lastError().toString();
      rules.push_back(name);
    };
    for (std::size_t k = 3 + r.below(8); k > 0; --k) addRule();
    static const char* const kNes[] = {"ne1", "ne2", "ne3", "nf1", "ne22"};
    long id = 0;
    auto addFacts = [&](std::size_t count) {
      for (; count > 0; --count) {
        t.add(++id, static_cast<long>(1 + r.below(3)), r.pick(kNes), static_cast<long>(r.below(10)),
              1 + r.below(4));
      }
    };
    for (int step = 0; step < 30; ++step) {
      if (r.chance(15)) addRule();
      if (r.chance(5)) t.engine.DeregisterRule(rules[r.below(rules.size())].c_str());
      addFacts(r.below(6));
      if (r.chance(30)) {
        t.clock->advanceSeconds(1);
        t.engine.nextTime();   // facts inserted since the last Shoot may go before it, and their records
        addFacts(r.below(3));  // serve the next ones
      }
      t.engine.Shoot();
    }
    out.stats = t.engine.stats();
  }
  out.events = log.events;
  return out;
}

}  // namespace

TEST(LazyAgenda, FiresAsTheEagerAgendaOnRandomRulesAndFacts) {
  std::uint64_t eagerMatched = 0, lazyMatched = 0, fired = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const Outcome eager = play(seed, true);
    const Outcome lazy = play(seed, false);
    ASSERT_TRUE(lazy.events == eager.events)
        << "seed " << seed << ", " << firstDifference(lazy.events, eager.events);
    ASSERT_EQ(lazy.stats.fired, eager.stats.fired) << "seed " << seed;
    eagerMatched += eager.stats.matched;
    lazyMatched += lazy.stats.matched;
    fired += eager.stats.fired;
  }
  // Not vacuous: rules fired by the thousand, and the lazy agenda built fewer matches.
  EXPECT_GT(fired, 5000u);
  EXPECT_LT(lazyMatched, eagerMatched);
}

TEST(LazyAgenda, AFactRemovedBeforeItsTurnBuildsNoMatches) {
  // A discard at priority 9 and twenty rules at priority 1 that would pair the
  // discarded facts with ten held ones each. The discard is matched lazily
  // too, or when the Shoot starts: its test reads a writable field, or it is
  // new.
  struct Case {
    const char* name;
    const char* discardTests;
    bool registeredLast;
  };
  const Case cases[] = {
      {"lazy discard", "a.Kind == 1;\n", false},
      {"discard testing a writable field", "a.Kind == 1;\na.Tag == 0;\n", false},
      {"discard registered since the last Shoot", "a.Kind == 1;\n", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> events[2];
    vt::Stats stats[2];
    for (bool eager : {true, false}) {
      EventLog log;
      {
        TestEngine t;
        t.engine.setEagerAgenda(eager);
        t.engine.setListener(&log);
        const std::string discard = std::string("RULE discard\n{\nPRIORITY = 9;\nFact a;\nFACT\n{\n") +
                                    c.discardTests + "}\nACT\n{\nAPPLY\n{\n}\nREMOVE a;\n}\n}\n";
        if (!c.registeredLast) {
          ASSERT_EQ(t.engine.RegisterRule(discard.c_str(), VT_RULE_TYPE_NORMAL), 0);
        }
        for (int k = 0; k < 20; ++k) {
          const std::string text =
              "RULE use" + std::to_string(k) +
              "\n{\nPRIORITY = 1;\nFact a;\nFact b;\nFACT\n{\na.Kind == 1;\nb.Kind == 2;\n"
              "a.SameNe(b.Ne) != 0;\n}\nACT\n{\nAPPLY\n{\na.Mark(b);\n}\n}\n}\n";
          ASSERT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0)
              << t.engine.lastError().toString();
        }
        for (long id = 1; id <= 10; ++id) t.add(id, 2);
        t.engine.Shoot();
        for (long id = 11; id <= 20; ++id) t.add(id, 1);
        if (c.registeredLast) {
          ASSERT_EQ(t.engine.RegisterRule(discard.c_str(), VT_RULE_TYPE_NORMAL), 0);
        }
        t.engine.Shoot();
        stats[eager] = t.engine.stats();
      }
      events[eager] = log.events;
    }
    EXPECT_EQ(events[false], events[true]) << c.name;
    EXPECT_EQ(stats[true].fired, 10u) << c.name;
    EXPECT_EQ(stats[true].matched, 10u + 20u * 10u * 10u) << c.name;
    EXPECT_EQ(stats[true].stale, 20u * 10u * 10u) << c.name;
    EXPECT_EQ(stats[false].fired, 10u) << c.name;
    EXPECT_EQ(stats[false].matched, 10u) << c.name;
    EXPECT_EQ(stats[false].stale, 0u) << c.name;
  }
}

TEST(LazyAgenda, RulesTestingWhatActionsChangeSeeTheFactsAsTheShootFoundThem) {
  // "mark" changes the fact before "late" would fire: late's tests failed when
  // the Shoot started, so late has no match to fire, lazily or not.
  const char* tests[] = {"a.Tag == 1;\n", "a.Tagged() != 0;\n", "a.Level < 5;\n"};
  for (const char* test : tests) {
    for (bool eager : {true, false}) {
      EventLog log;
      TestEngine t;
      t.engine.setEagerAgenda(eager);
      t.engine.setListener(&log);
      const std::string mark =
          "RULE mark\n{\nPRIORITY = 9;\nFact a;\nFACT\n{\na.Kind == 1;\n}\nACT\n{\nAPPLY\n{\na.Tag = "
          "1;\na.Bump();\n}\n}\n}\n";
      const std::string late =
          std::string("RULE late\n{\nPRIORITY = 1;\nFact a;\nFact b;\nFACT\n{\na.Kind == 1;\n") +
          "b.Kind == 2;\na.SameNe(b.Ne) != 0;\n" + test + "}\nACT\n{\nAPPLY\n{\n}\n}\n}\n";
      ASSERT_EQ(t.engine.RegisterRule(mark.c_str(), VT_RULE_TYPE_NORMAL), 0);
      ASSERT_EQ(t.engine.RegisterRule(late.c_str(), VT_RULE_TYPE_NORMAL), 0)
          << t.engine.lastError().toString();
      t.add(1, 2);
      t.engine.Shoot();
      t.add(2, 1);
      t.engine.Shoot();
      t.add(3, 2);  // now the changed fact pairs with a new one
      t.engine.Shoot();
      EXPECT_EQ(log.events, (std::vector<std::string>{"mark:2", "late:2,3"}))
          << test << (eager ? " eager" : " lazy");
    }
  }
}

TEST(LazyAgenda, ALookUpAfterARemovalFindsTheIndexAsItIsNow) {
  // "take" removes the only fact under Id 1 in the index that "after" then
  // probes with the same value: the entry found for "take" is gone by then.
  // (A computed probe, so that the new fact's own memory is not in the index.)
  EventLog log;
  TestEngine t;
  t.engine.setListener(&log);
  for (const char* rule : {"take", "after"}) {
    const std::string text =
        std::string("RULE ") + rule + "\n{\nPRIORITY = " + (rule[0] == 't' ? "9" : "1") +
        ";\nFact a;\nFact b;\nFACT\n{\na.Kind == 1;\nb.Kind == 2;\nb.Id == a.Count(0);\n}\n"
        "ACT\n{\nAPPLY\n{\n}\nREMOVE b;\n}\n}\n";
    ASSERT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0) << t.engine.lastError().toString();
  }
  t.add(1, 2);
  t.add(2, 2);
  t.engine.Shoot();
  t.add(3, 1);
  t.engine.Shoot();
  EXPECT_EQ(log.events, (std::vector<std::string>{"take:3,1", "~1:removed"}));
}
