// Lifetimes, retirement, ownership and configuration: every fact is destroyed
// exactly once, in expiry order, and calls back into a busy engine are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "TestFact.h"

using vttest::destroyedIds;
using vttest::TestEngine;
using vttest::TestFact;

namespace {

// Logs "id:held" for an insertion and "id:reason" for a retirement, so one list shows both what
// happened and in which order. onRetire reads Id through the pointer, so it relies on the fact
// still being alive when the engine reports it.
class RetireLog : public vt::Listener {
 public:
  void onInsert(void* fact, const std::string& cls) override {
    entries.push_back(std::to_string(static_cast<TestFact*>(fact)->Id) + ":held");
    EXPECT_EQ(cls, "TestFact");
  }
  void onRetire(void* fact, const std::string& cls, vt::RetireReason reason) override {
    entries.push_back(std::to_string(static_cast<TestFact*>(fact)->Id) + ":" + vt::retireReasonName(reason));
    EXPECT_EQ(cls, "TestFact");
  }
  std::vector<std::string> entries;
};

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before init gets to read the path.
std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

}  // namespace

// The last argument of add is the lifetime in seconds: 5, 1, 3, 1 and 0, chosen so that expiry
// order differs from arrival order.
TEST(Lifecycle, NextTimeRetiresDueFactsInExpiryThenArrivalOrder) {
  TestEngine t;
  // The list is shared by all tests in the program, so ids left by earlier ones must go first.
  destroyedIds().clear();
  t.add(1, 0, "ne", 0, 5);
  t.add(2, 0, "ne", 0, 1);
  t.add(3, 0, "ne", 0, 3);
  t.add(4, 0, "ne", 0, 1);
  // A lifetime of 0 is due at once: the first nextTime retires it though the clock has not moved.
  t.add(5, 0, "ne", 0, 0);
  t.engine.nextTime();
  EXPECT_EQ(destroyedIds(), (std::vector<long>{5}));
  t.clock->advanceSeconds(1);
  t.engine.nextTime();
  EXPECT_EQ(destroyedIds(), (std::vector<long>{5, 2, 4}));
  t.clock->advanceSeconds(1);
  t.engine.nextTime();
  // At second 2 nothing new is due: fact 3 ends at 3 and fact 1 at 5.
  EXPECT_EQ(t.engine.GetCurWMENum(), 2);
  t.clock->advanceSeconds(10);
  t.engine.nextTime();
  // The clock jumps to second 12 and one call retires both. Fact 3 goes before fact 1, which
  // arrived earlier but ends later.
  EXPECT_EQ(destroyedIds(), (std::vector<long>{5, 2, 4, 3, 1}));
  EXPECT_EQ(t.engine.GetCurWMENum(), 0);
}

// The clock stands still here, so only the window given to Timeout decides: 0 takes what is
// already due, 5 also takes fact 1 (ends at 2) and leaves fact 2 (ends at 30). The reason logged
// is "timeout", not "expired".
TEST(Lifecycle, TimeoutRetiresWhatEndsWithinItsWindow) {
  RetireLog log;  // outlives the engine, which reports to it when it goes
  TestEngine t;
  t.engine.setListener(&log);
  t.add(1, 0, "ne", 0, 2);
  t.add(2, 0, "ne", 0, 30);
  t.add(3, 0, "ne", 0, 0);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"1:held", "2:held", "3:held"}));
  log.entries.clear();
  t.engine.Timeout(0);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"3:timeout"}));
  t.engine.Timeout(5);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"3:timeout", "1:timeout"}));
  EXPECT_EQ(t.engine.GetCurWMENum(), 1);
}

// Four facts end in three ways: by a rule, by expiry and by the engine's own end. The rule names
// REMOVE twice for one fact, which must still give a single retirement and a single destruction.
TEST(Lifecycle, EveryFactIsDestroyedExactlyOnceWhateverEndsIt) {
  RetireLog log;
  destroyedIds().clear();
  {
    // The inner block ends the engine before the expectations run, so that its shutdown
    // retirements are in both lists; the log stands outside it to receive them.
    TestEngine t;
    t.engine.setListener(&log);
    ASSERT_EQ(t.engine.RegisterRule("RULE rm { Fact a; FACT { a.Kind == 1; } ACT { REMOVE a; REMOVE a; } }",
                                    VT_RULE_TYPE_NORMAL),
              0);
    t.add(1, 1, "ne", 0, 60);  // removed by the rule
    t.add(2, 2, "ne", 0, 1);   // expires
    t.add(3, 2, "ne", 0, 90);  // still held when the engine goes
    t.add(4, 2, "ne", 0, 60);  // likewise, due earlier
    log.entries.clear();       // the insertions, seen above
    t.engine.Shoot();
    t.clock->advanceSeconds(1);
    t.engine.nextTime();
  }
  // Shutdown follows expiry order too: fact 4 (due at 60) goes before fact 3 (due at 90), though
  // it was inserted later.
  EXPECT_EQ(destroyedIds(), (std::vector<long>{1, 2, 4, 3}));
  EXPECT_EQ(log.entries, (std::vector<std::string>{"1:removed", "2:expired", "4:shutdown", "3:shutdown"}));
}

TEST(Lifecycle, CallsBackFromADestructorOrAnActionAreRefused) {
  TestEngine t;
  ASSERT_EQ(t.engine.RegisterRule("RULE cb { Fact a; FACT { a.Kind == 1; } ACT { APPLY { a.CallBack(); } } }",
                                  VT_RULE_TYPE_NORMAL),
            0);
  TestFact::reenter = &t.engine;
  // Already due, but held until nextTime, so this one fact serves both halves: its action runs in
  // Shoot, its destructor in nextTime.
  t.add(1, 1, "ne", 0, 0);
  t.engine.Shoot();  // the action calls DeregisterAllRule
  EXPECT_EQ(TestFact::reenterResult, vt::kErrReentrant);
  EXPECT_EQ(t.engine.ruleNames().size(), 1u);
  // Reset, so that the second check cannot pass on the code left by the first.
  TestFact::reenterResult = 0;
  t.engine.nextTime();  // the destructor calls InsertElement
  // The pointer is static and would outlive the engine; cleared here, it keeps fact 2 and later
  // tests from calling back.
  TestFact::reenter = nullptr;
  EXPECT_EQ(TestFact::reenterResult, vt::kErrReentrant);
  EXPECT_EQ(t.engine.lastError().tag, "reentrant-call");
  EXPECT_EQ(t.engine.GetCurWMENum(), 0);
  t.add(2, 1);
  t.engine.Shoot();
  // The refused DeregisterAllRule left the rule in place, so it fires again on fact 2.
  EXPECT_EQ(t.engine.stats().fired, 2u);
}

// Throw comes first in APPLY, so neither the assignment after it nor the REMOVE may take effect:
// Tag stays 0 and the fact is still held. Reading f afterwards is valid only because of that.
TEST(Lifecycle, AFailingActionLeavesItsFactsToRetireInTheirTime) {
  TestEngine t;
  ASSERT_EQ(
      t.engine.RegisterRule(
          "RULE boom { Fact a; FACT { a.Kind == 1; } ACT { APPLY { a.Throw(); a.Tag = 1; } REMOVE a; } }",
          VT_RULE_TYPE_NORMAL),
      0);
  TestFact* f = t.add(1, 1);
  t.engine.Shoot();
  EXPECT_EQ(t.engine.stats().actionErrors, 1u);
  EXPECT_EQ(t.engine.lastError().tag, "action-failed");
  EXPECT_EQ(t.engine.GetCurWMENum(), 1);
  EXPECT_EQ(f->Tag, 0);
}

TEST(Lifecycle, InsertRefusalsLeaveTheFactWithTheCaller) {
  TestEngine t;
  // On the stack, so the engine must not keep or delete it: a refused insertion leaves ownership
  // with the caller.
  TestFact stray(9, 1);
  EXPECT_EQ(t.engine.InsertElement("NoSuchClass", &stray, 10), vt::kErrArgument);
  EXPECT_EQ(t.engine.lastError().tag, "unknown-class");
  EXPECT_EQ(t.engine.InsertElement("TestFact", nullptr, 10), vt::kErrArgument);
  EXPECT_EQ(t.engine.InsertElement(nullptr, &stray, 10), vt::kErrArgument);
  EXPECT_EQ(t.engine.GetCurWMENum(), 0);
  t.add(1, 1, "ne", 0, ~0UL);  // an endless lifetime does not wrap round to the past
  t.clock->advanceSeconds(1'000'000);
  t.engine.nextTime();
  EXPECT_EQ(t.engine.GetCurWMENum(), 1);
}

TEST(Lifecycle, InitReportsAMissingOrBadConfiguration) {
  struct Case {
    const char* name;
    const char* text;  // null: no such file
    const char* tag;
    int line;
  };
  // The last column is the line the error must name, counted from 1. A bad section is reported at
  // the first entry under it, hence 2 for section.ini; 0 stands where no single line is to blame,
  // as for a missing file or a missing class entry.
  const Case cases[] = {
      {"missing.ini", nullptr, "config-missing", 0},
      {"garbage.ini", "[type Fact]\nclass = TestFact\nthis line is no entry\n", "config-bad", 3},
      {"section.ini", "[types]\nclass = TestFact\n", "config-bad", 2},
      {"key.ini", "[type Fact]\nclass = TestFact\ncolour = red\n", "config-bad", 3},
      {"noclass.ini", "[type Fact]\nfields = Id\n", "config-bad", 0},
  };
  for (const Case& c : cases) {
    VtRuleEngine engine;
    // With null text nothing is written and only the path is formed, so init meets a name with no
    // file behind it.
    const std::string path = c.text ? writeFile(c.name, c.text) : ::testing::TempDir() + c.name;
    EXPECT_EQ(engine.init("", path.c_str()), vt::kErrConfig) << c.name;
    EXPECT_EQ(engine.lastError().tag, c.tag) << c.name << engine.lastError().toString();
    EXPECT_EQ(engine.lastError().line, c.line) << c.name;
    EXPECT_NE(engine.lastError().toString().find(c.name), std::string::npos) << engine.lastError().toString();
  }
}

// Ne is a field that rules in other tests use freely, so its refusal here comes from the "fields =
// Kind" entry alone. The first rule shows that a listed field still passes.
TEST(Lifecycle, AConfigurationFieldListLimitsWhatRulesMayName) {
  vttest::registerTestFact();
  VtRuleEngine engine;
  ASSERT_EQ(
      engine.init("", writeFile("narrow.ini", "[type Fact]\nclass = TestFact\nfields = Kind\n").c_str()), 0);
  EXPECT_EQ(engine.RegisterRule("RULE ok { Fact a; FACT { a.Kind == 1; } ACT { } }", VT_RULE_TYPE_NORMAL), 0);
  EXPECT_EQ(engine.RegisterRule("RULE no { Fact a; FACT { a.Ne == \"x\"; } ACT { } }", VT_RULE_TYPE_NORMAL),
            vt::kErrSemantic);
  EXPECT_EQ(engine.lastError().tag, "unknown-field");
}
