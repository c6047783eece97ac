// The rule engine manager: where rules are placed, pulling related rules over
// (reloaded in the target when it refuses them, else reported disabled),
// deletion, configuration, and rule changes while alarms flow through three engines.
#include <atomic>
#include <thread>
#include <vector>

#include "CycleFixture.h"
#include "RuleEngineMgrAccess.h"
#include "host/CorRuleLog.h"
#include "host/FMMutexGuard.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace ResultCode = Korvufm::ResultCode;

using fmtest::kindRule;
using Korvufm::AlarmInfo_t;
using Korvufm::CCorrelateEngine;
using Korvufm::CorrelateRule_t;
using Korvufm::CorRuleID_t;
using Korvufm::CRuleEngineMgr;
using Korvufm::RuleEngineMgrTestAccess;

namespace {

// Starting at -2 keeps a lookup that never writes its output apart from -1, the value the tests
// expect for a rule that no engine holds.
long holderOf(long ruleId) {
  long engine = -2;
  CRuleEngineMgr::Instance()->getEngieIDByRuleID(CorRuleID_t(ruleId), engine);
  return engine;
}

// The shortest period the engine keeps for alarm (1, alarm), or -1.
long periodIn(long engineId, long alarm) {
  long p = -1;
  return CCorrelateEngine::Instance(engineId)->isExistAlmInfo(AlarmInfo_t(1, alarm), p) ? p : -1;
}

}  // namespace

// Gives each test a newly created manager with three engines and an empty rule log. The manager
// and the log are singletons, so rules or entries left by one test would otherwise change
// placement or log checks in the next.
class RuleEngineMgr : public fmtest::CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    Korvufm::CCorRuleLog::Instance()->clear();
    useEngines(3);
  }
  void TearDown() override {
    // The manager goes before the base fixture is torn down, the reverse of the order in SetUp.
    CRuleEngineMgr::Destroy();
    CycleFixture::TearDown();
  }
  // The engine count is set between Destroy and Instance, so the new manager is created with it
  // already in place. Whatever the old manager's table recorded is gone afterwards.
  static void useEngines(long n) {
    CRuleEngineMgr::Destroy();
    Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(n);
    CRuleEngineMgr::Instance();
  }
  static int add(const CorrelateRule_t& rule) { return CRuleEngineMgr::Instance()->addRule(rule); }
};

// Seeds the manager's table directly, adds rule 9 and checks which engine got it. Seeding only
// records rules and loads none, so a case can describe a table without building it up through
// earlier placements.
TEST_F(RuleEngineMgr, PlacementFollowsTheFirstSharingEngineOrTheLeastLoaded) {
  using Table = CRuleEngineMgr::EngineRuleTable;
  // Builds one engine's entry, keyed by rule ID. An empty list gives an entry that is present but
  // holds no rule, which the cases below tell apart from an engine with no entry.
  auto entry = [](std::initializer_list<CorrelateRule_t> rules) {
    CRuleEngineMgr::RuleMap m;
    for (const CorrelateRule_t& r : rules) m[r.ruleId] = r;
    return m;
  };
  const CorrelateRule_t r1 = kindRule(1, {100}), r2 = kindRule(2, {200}), r3 = kindRule(3, {300});
  const CorrelateRule_t r12 = kindRule(4, {100, 200}), r5 = kindRule(5, {500});
  struct Case {
    const char* what;
    long engines;
    Table table;
    CorrelateRule_t rule;
    long expected;
  };
  // Engines are tried in ID order and the first that shares a kind wins, even over a better match.
  // With engine 0 holding {100} and engine 1 holding {100, 200}, a rule on {100, 200} goes to 0.
  // Without a shared kind the load decides: rule counts 2, 1, 1 give engine 1, the lowest ID among
  // the least loaded, and an engine without an entry counts as empty.
  const Case cases[] = {
      {"one engine takes an unrelated rule", 1, {{0, entry({r1})}}, kindRule(9, {900}), 0},
      {"empty table: engine 0", 3, {}, kindRule(9, {900}), 0},
      {"unrelated, engine 1 has no entry", 3, {{0, entry({r1})}}, kindRule(9, {900}), 1},
      {"unrelated, engine 2 has no entry", 3, {{0, entry({r1})}, {1, entry({r2})}}, kindRule(9, {900}), 2},
      {"unrelated, all equal: lowest ID",
       3,
       {{0, entry({r1})}, {1, entry({r2})}, {2, entry({r3})}},
       kindRule(9, {900}),
       0},
      {"unrelated, fewest rules",
       3,
       {{0, entry({r1, r5})}, {1, entry({r2})}, {2, entry({r3})}},
       kindRule(9, {900}),
       1},
      {"empty kinds go to the allocator",
       3,
       {{0, entry({r1})}, {1, entry({r2, r5})}, {2, entry({r3, r12})}},
       kindRule(9, {}),
       0},
      {"an empty entry below missing ones", 3, {{0, entry({r1})}, {1, entry({})}}, kindRule(9, {900}), 1},
      {"all present: the empty entry",
       3,
       {{0, entry({r1})}, {1, entry({r2})}, {2, entry({})}},
       kindRule(9, {900}),
       2},
      {"all present: lower empty wins",
       3,
       {{0, entry({})}, {1, entry({r2})}, {2, entry({})}},
       kindRule(9, {900}),
       0},
      {"all kinds held: joins that engine",
       3,
       {{0, entry({r3})}, {1, entry({r12})}},
       kindRule(9, {100, 200}),
       1},
      {"first partial sharer decides over a full one",
       3,
       {{0, entry({r1})}, {1, entry({r12})}},
       kindRule(9, {100, 200}),
       0},
      {"engine kinds a proper part of the rule's",
       3,
       {{0, entry({r3})}, {1, entry({r2})}},
       kindRule(9, {200, 950}),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useEngines(c.engines);
    RuleEngineMgrTestAccess::seedTable(c.table);
    EXPECT_EQ(add(c.rule), ResultCode::kSuccess);
    EXPECT_EQ(holderOf(9), c.expected);
    // Every case loads rule 9 under the same name, and an engine refuses a name it already has.
    // Unregistering it here frees the name for the next case.
    CCorrelateEngine::Instance(c.expected)->unregisterRule("tesk_adv_cor_9");
  }
}

// Rule 6 on {100, 200} meets engine 0 first through kind 100, and its kind 200 then links rules 2
// and 3 in engine 1. Rule 3 brings in kind 300, which links rule 4. Rules that share kinds
// directly or through others must end up in one engine, while rule 5 on {500} stays where it is.
TEST_F(RuleEngineMgr, ALinkingRulePullsTheRelatedRulesAndTheirPeriodsOver) {
  ASSERT_EQ(add(kindRule(1, {100})), ResultCode::kSuccess);       // engine 0
  ASSERT_EQ(add(kindRule(2, {200})), ResultCode::kSuccess);       // engine 1
  ASSERT_EQ(add(kindRule(3, {200, 300})), ResultCode::kSuccess);  // engine 1, 300 is new
  // The period of 30 lets the checks follow kind 400 from engine 1 to engine 0.
  ASSERT_EQ(add(kindRule(4, {300, 400}, 30)), ResultCode::kSuccess);
  ASSERT_EQ(add(kindRule(5, {500})), ResultCode::kSuccess);  // engine 2
  ASSERT_EQ(holderOf(4), 1);
  ASSERT_EQ(periodIn(1, 400), 30);

  // Emptied here so that the moves counted below come from adding rule 6 alone.
  Korvufm::TraceClient::Instance()->clearCapture();
  EXPECT_EQ(add(kindRule(6, {100, 200})), ResultCode::kSuccess);
  for (long id : {1, 2, 3, 4, 6}) EXPECT_EQ(holderOf(id), 0) << id;
  EXPECT_EQ(holderOf(5), 2);
  EXPECT_EQ(periodIn(0, 400), 30);
  // The periods must leave engine 1 together with the rules, or it would still report kinds that
  // no rule of its own uses.
  for (long alarm : {200, 300, 400}) EXPECT_EQ(periodIn(1, alarm), -1) << alarm;
  // Rule 4 is linked only through rule 3's kind 300: found after it.
  const auto log = Korvufm::TraceClient::Instance()->captured();
  std::vector<std::string> moved;
  for (const auto& line : log)
    if (line.text.find("unRegisterRule RuleId(") != std::string::npos) moved.push_back(line.text);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_NE(moved[0].find("rule(2)"), std::string::npos);
  EXPECT_NE(moved[1].find("rule(3)"), std::string::npos);
  EXPECT_NE(moved[2].find("rule(4)"), std::string::npos);

  const auto table = CRuleEngineMgr::Instance()->engineRules();
  ASSERT_EQ(table.count(1), 1u);
  EXPECT_TRUE(table.at(1).empty());  // the entry stays, empty
  // Engine 0 now holds five rules, engine 1 none and engine 2 one, so an unrelated rule goes to
  // the emptied entry.
  EXPECT_EQ(add(kindRule(7, {700})), ResultCode::kSuccess);
  EXPECT_EQ(holderOf(7), 1);
}

// Placement reads each engine's kinds from counts kept as rules come, move and
// go; they must always say what the union of the engine's rules' kinds says.
TEST_F(RuleEngineMgr, KindCountsFollowEveryPlacementMoveAndDeletion) {
  // The fixed start value repeats the same sequence in each run, so a failing step can be
  // reproduced.
  std::uint64_t state = 7;
  auto below = [&state](long n) {
    // Unsigned arithmetic wraps at 64 bits, which this generator relies on. The shift below drops
    // the low bits, which repeat after short periods in a generator of this kind.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<long>((state >> 33) % static_cast<std::uint64_t>(n));
  };
  std::vector<long> placed;
  for (long step = 1; step <= 300; ++step) {
    // Once rules are placed, about one step in four deletes one. The step number serves as rule
    // ID, so no ID is ever used twice.
    if (!placed.empty() && below(4) == 0) {
      const std::size_t at = static_cast<std::size_t>(below(static_cast<long>(placed.size())));
      EXPECT_EQ(CRuleEngineMgr::Instance()->delRule(CorRuleID_t(placed[at])), ResultCode::kSuccess);
      placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const long first = 100 + 100 * below(12);
      const long count = 1 + below(2);
      // The second kind may equal the first, which leaves the rule with a single kind. Kinds run
      // from 100 to 1200, few enough that rules often share them and moves are frequent.
      ASSERT_EQ(add(count == 1 ? kindRule(step, {first}) : kindRule(step, {first, 100 + 100 * below(12)})),
                ResultCode::kSuccess);
      placed.push_back(step);
    }
    for (const auto& engine : CRuleEngineMgr::Instance()->engineRules()) {
      RuleEngineMgrTestAccess::KindSet held, fromUnion, fromCounts;
      RuleEngineMgrTestAccess::getGroupIDByRule(engine.second, held);
      for (long a = 100; a <= 1200; a += 100) {
        // With b equal to a the probe is a single kind, otherwise a pair of neighbours. The last
        // pair, {1200, 1300}, contains a kind that no rule here uses.
        for (long b : {a, a + 100}) {
          const auto probe = fmtest::kinds({a, b});
          const int byUnion = RuleEngineMgrTestAccess::diffSet(probe, held, fromUnion);
          const int byCounts = RuleEngineMgrTestAccess::relationToEngine(engine.first, probe, fromCounts);
          // The counts give 2 wherever kinds are missing from the engine, while diffSet gives 3
          // when the engine's own kinds are all in the probe. With {100} held, the probe {100,
          // 200} gives 3 from the union and 2 from the counts, hence the folding.
          ASSERT_EQ(byCounts, byUnion == 3 ? 2 : byUnion) << "step " << step << ", engine " << engine.first;
          if (byUnion >= 2) {
            // The sets of missing kinds are compared only when the probe is held in part. For 0
            // and 1 the test makes no demand on their contents.
            ASSERT_EQ(fromCounts, fromUnion) << "step " << step << ", engine " << engine.first;
          }
        }
      }
    }
  }
}

// Adding rule 3 pulls rule 2 from engine 1 to engine 0, where the name is already taken. The
// refusal must not lose the rule: it has to end up loaded in engine 0, with its period, next to
// the rules it shares kinds with.
TEST_F(RuleEngineMgr, AMovedRuleTheTargetRefusesIsReloadedThereWhereItsGroupLives) {
  ASSERT_EQ(add(kindRule(1, {100})), ResultCode::kSuccess);  // engine 0
  // The period of 45 shows below that the reload carried rule 2's period over as well.
  const CorrelateRule_t moving = kindRule(2, {200}, 45);
  ASSERT_EQ(add(moving), ResultCode::kSuccess);  // engine 1
  // Engine 0 still holds a stale registration of that name, so the move is refused once.
  ASSERT_EQ(CCorrelateEngine::Instance(0)->registerRule(moving.ruleText, VT_RULE_TYPE_NORMAL), 0);

  Korvufm::TraceClient::Instance()->clearCapture();
  EXPECT_EQ(add(kindRule(3, {100, 200})), ResultCode::kSuccess);
  EXPECT_TRUE(traced("VT@CRuleEngineMgr::registerRule RuleId(rule(2)) into engineid(0), ret(34003)."));
  for (long id : {1, 2, 3}) EXPECT_EQ(holderOf(id), 0) << id;
  EXPECT_EQ(periodIn(0, 200), 45);
  EXPECT_EQ(periodIn(1, 200), -1);
  // Loaded in engine 0 (a second registration is refused), no longer in engine 1.
  EXPECT_NE(CCorrelateEngine::Instance(0)->registerRule(moving.ruleText, VT_RULE_TYPE_NORMAL), 0);
  // Success proves the name is free in engine 1. The probe really registers the text there, behind
  // the manager's back, so it comes after the checks on holders and periods.
  EXPECT_EQ(CCorrelateEngine::Instance(1)->registerRule(moving.ruleText, VT_RULE_TYPE_NORMAL), 0);
  // A move that succeeds in the end must not be reported as a disabled rule.
  EXPECT_FALSE(Korvufm::CCorRuleLog::Instance()->find(2).has_value());
  EXPECT_FALSE(traced("could not be moved"));
}

// When the reload fails too, rule 2 must vanish from the table and be logged as disabled.
// Returning it to engine 1 would split it from the rules it is now linked with.
TEST_F(RuleEngineMgr, AMovedRuleTheTargetCannotReloadIsForgottenAndReportedDisabled) {
  const std::string refusedText =
      "RULE tesk_adv_cor_2\n{\nCCorrelateObject a;\nFACT\n{\na.NoSuchField == 1;\n}\nACT\n{\n}\n}\n";
  struct Case {
    const char* what;
    bool targetSwitchedOff;  // engine 0 started with the engine switch off: it takes no rule
    bool textRefused;        // rule 2's text is one no engine takes (recorded by seeding)
    bool ruleLogFails;
    int added;  // the linking rule's own result
  };
  const Case cases[] = {
      {"target switched off", true, false, false, ResultCode::kFailed},
      {"a text no engine takes", false, true, false, ResultCode::kSuccess},
      {"the rule log fails too", true, false, true, ResultCode::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The engines are destroyed as well as the manager, so that engine 0 is created anew under the
    // switch set below.
    CCorrelateEngine::Destroy();
    useEngines(3);
    Korvufm::CCorRuleLog::Instance()->clear();
    Korvufm::CCorRuleLog::Instance()->setFailUpdates(c.ruleLogFails);
    // The switch is off only while engine 0 is first created and goes back on straight after, so
    // engine 1 can still take rule 2.
    Korvufm::CCorrelateMaintain::Instance()->setEngineSwitchTag(!c.targetSwitchedOff);
    ASSERT_NE(CCorrelateEngine::Instance(0), nullptr);
    Korvufm::CCorrelateMaintain::Instance()->setEngineSwitchTag(true);

    CorrelateRule_t moving = kindRule(2, {200});
    if (c.textRefused) moving.ruleText = refusedText;
    CRuleEngineMgr::EngineRuleTable table;
    // Rule 1 is seeded, not added, because a switched-off engine 0 would refuse it. Its table
    // entry is enough to draw the linking rule to engine 0 through kind 100.
    table[0][CorRuleID_t(1)] = kindRule(1, {100});
    if (c.textRefused) table[1][moving.ruleId] = moving;
    RuleEngineMgrTestAccess::seedTable(table);
    if (!c.textRefused) {
      // Here rule 2 is really loaded: engine 1 has no entry yet and the kinds are unrelated, so it
      // lands there. The refused text is seeded above because adding it would fail.
      ASSERT_EQ(add(moving), ResultCode::kSuccess);
    }
    ASSERT_EQ(holderOf(2), 1);

    Korvufm::TraceClient::Instance()->clearCapture();
    // The result tells only of rule 3 itself. It fails when engine 0 takes no rule at all, but
    // succeeds when just rule 2's text is at fault, although rule 2 is lost in both cases.
    EXPECT_EQ(add(kindRule(3, {100, 200})), c.added);
    EXPECT_EQ(holderOf(2), -1);
    EXPECT_FALSE(CRuleEngineMgr::Instance()->engineRules().at(1).count(CorRuleID_t(2)));
    EXPECT_TRUE(
        traced("VT@CRuleEngineMgr::addRule RuleId(rule(2)) could not be moved into engineid(0), disabled."));
    // Not put back where its alarms no longer reach it.
    EXPECT_EQ(periodIn(1, 200), -1);
    EXPECT_FALSE(traced("registerRule RuleId(rule(2)) into engineid(1)"));
    const auto logged = Korvufm::CCorRuleLog::Instance()->find(2);
    // A failing rule log adds this trace and leaves no entry, yet rule 2 is forgotten all the
    // same.
    EXPECT_EQ(traced("VT@CRuleEngineMgr::addRule Update rule log failed!"), c.ruleLogFails);
    if (c.ruleLogFails) {
      EXPECT_FALSE(logged.has_value());
    } else {
      ASSERT_TRUE(logged.has_value());
      EXPECT_EQ(logged->state, Korvufm::DISABLE);
      EXPECT_EQ(logged->ruleText, moving.ruleText);
    }
  }
}

TEST_F(RuleEngineMgr, AddingAPlacedIdKeepsTheStoredCopyAndARefusedRuleIsNotRecorded) {
  ASSERT_EQ(add(kindRule(1, {100})), ResultCode::kSuccess);
  // The second add reports success without replacing anything: the table keeps kind 100, and kind
  // 900 is dropped. Changing a placed rule therefore takes a deletion first.
  EXPECT_EQ(add(kindRule(1, {900})), ResultCode::kSuccess);
  EXPECT_TRUE(traced("exists engineid(0)"));
  const auto table = CRuleEngineMgr::Instance()->engineRules();
  EXPECT_EQ(table.at(0).at(CorRuleID_t(1)).almInfoSet, fmtest::kinds({100}));

  CorrelateRule_t bad = kindRule(2, {200});
  bad.ruleText =
      "RULE tesk_adv_cor_2\n{\nCCorrelateObject a;\nFACT\n{\na.NoSuchField == 1;\n}\nACT\n{\n}\n}\n";
  EXPECT_EQ(add(bad), ResultCode::kRuleEngineRefused);
  // A refused rule must not stay in the table, where it would count in later placements without
  // being loaded.
  EXPECT_EQ(holderOf(2), -1);
}

TEST_F(RuleEngineMgr, DeletingUnloadsForgetsAndToleratesUnknownIds) {
  ASSERT_EQ(add(kindRule(1, {100})), ResultCode::kSuccess);
  EXPECT_EQ(CRuleEngineMgr::Instance()->delRule(CorRuleID_t(1)), ResultCode::kSuccess);
  EXPECT_EQ(holderOf(1), -1);
  EXPECT_EQ(periodIn(0, 100), -1);
  // The entry outlives its last rule, so engine 0 counts as present but empty from here on.
  EXPECT_EQ(CRuleEngineMgr::Instance()->engineRules().count(0), 1u);

  EXPECT_EQ(CRuleEngineMgr::Instance()->delRule(CorRuleID_t(42)), ResultCode::kSuccess);
  EXPECT_TRUE(traced("VT@CRuleEngineMgr::delRule GetEngineIDByRuleID failed, RuleId : rule(42)."));

  // Unloading refused (the text is gone from the engine): still forgotten.
  ASSERT_EQ(add(kindRule(2, {200})), ResultCode::kSuccess);
  // Rule 2 went to engine 0, whose entry was left empty above. Unregistering it directly makes the
  // manager's own unload fail.
  ASSERT_EQ(CCorrelateEngine::Instance(0)->unregisterRule("tesk_adv_cor_2"), 0);
  EXPECT_EQ(CRuleEngineMgr::Instance()->delRule(CorRuleID_t(2)), ResultCode::kSuccess);
  EXPECT_TRUE(traced("VT@CRuleEngineMgr::delRule unRegisterRule failed, RuleId : rule(2)."));
  EXPECT_EQ(holderOf(2), -1);
}

TEST_F(RuleEngineMgr, InitRejectsCountsAndClassTypesOutOfRange) {
  struct Case {
    long engines, classType, expectEngines, expectClass;
  };
  // Values out of range become 1, each on its own: {0, 0} corrects the engine count to 1 and keeps
  // class type 0, while {6, 2} corrects both. Counts 3 and 5 are kept, as are class types 0 and 1.
  const Case cases[] = {{0, 0, 1, 0}, {6, 2, 1, 1}, {5, 1, 5, 1}, {-1, -1, 1, 1}, {3, 0, 3, 0}};
  for (const Case& c : cases) {
    CRuleEngineMgr::Instance()->init(c.engines, c.classType);
    EXPECT_EQ(CRuleEngineMgr::Instance()->engineNum(), c.expectEngines) << c.engines;
    EXPECT_EQ(CRuleEngineMgr::Instance()->classType(), c.expectClass) << c.classType;
  }
  EXPECT_TRUE(traced("CRuleEngineMgr::init lEngineNum is invalid, lEngineNum : 6."));
  EXPECT_TRUE(traced("CRuleEngineMgr::init lClassType is invalid, lClassType : 2."));
  EXPECT_GE(Korvufm::CFMMutexGuard::timesTaken("CRuleEngineMgr"), 1);
}

TEST_F(RuleEngineMgr, ARuleWithoutTextIsTranslatedBeforeLoading) {
  CorrelateRule_t r;
  r.ruleId = CorRuleID_t(1001);
  r.period = 60;
  r.ruleDefine =
      "<rule id=\"1001\" period=\"60\"><object id=\"1\" group=\"1\" alarm=\"100\"/>"
      "<object id=\"2\" group=\"1\" alarm=\"200\"/><action type=\"mask\" object=\"2\"/></rule>";
  // Takes the kinds from the definition. Placement compares kinds, so this has to come before the
  // rule is added.
  r.convertClassKey();
  EXPECT_EQ(add(r), ResultCode::kSuccess);
  EXPECT_EQ(holderOf(1001), 0);
  EXPECT_EQ(periodIn(0, 200), 60);
  // The stored copy needs the translated text as well, because an engine unloads a rule by the
  // name in its text.
  const auto stored = CRuleEngineMgr::Instance()->engineRules().at(0).at(CorRuleID_t(1001));
  EXPECT_NE(stored.ruleText.find("RULE tesk_adv_cor_1001"), std::string::npos);
}

// One thread per engine feeds alarms while the main thread places, moves and deletes rules. Each
// round must give the same results as it would without the alarms.
TEST_F(RuleEngineMgr, ConcurrentRuleChangesWhileAlarmsFlowThroughThreeEngines) {
  // The engines are fetched before any thread starts. A failed ASSERT leaves the test at once,
  // which would end the program if running threads were still unjoined.
  for (long e = 0; e < 3; ++e) ASSERT_NE(CCorrelateEngine::Instance(e), nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> flows;
  for (long e = 0; e < 3; ++e) {
    flows.emplace_back([e, &stop] {
      // Each engine's alarm numbers start 100000 apart, at 1, 100001 and 200001, to keep the flows
      // distinct.
      long csn = 1 + e * 100000;
      while (!stop.load()) {
        Korvufm::AlmList batch;
        // Each engine gets one kind that a rule below names and one that none does: 100 and 150
        // for engine 0, 200 and 250 for engine 1.
        for (long kind : {100 + e * 100, 150 + e * 100}) batch.push_back(alarm(csn++, 1, kind));
        CCorrelateEngine::Instance(e)->processAlarms(batch);
        std::this_thread::yield();
      }
    });
  }
  // Only EXPECT is used while the flows run, so that a failure still reaches the joins below.
  for (int round = 0; round < 30; ++round) {
    EXPECT_EQ(add(kindRule(1, {100})), ResultCode::kSuccess);
    EXPECT_EQ(add(kindRule(2, {200})), ResultCode::kSuccess);
    EXPECT_EQ(add(kindRule(3, {300})), ResultCode::kSuccess);
    EXPECT_EQ(add(kindRule(4, {100, 200, 300})), ResultCode::kSuccess);  // pulls 2 and 3 over
    long holder = -1;
    CRuleEngineMgr::Instance()->getEngieIDByRuleID(CorRuleID_t(4), holder);
    EXPECT_EQ(holder, holderOf(2));
    // All four go, but the engines' entries stay, empty. The next round therefore spreads rules 1,
    // 2 and 3 over engines 0, 1 and 2 again, and rule 4 has something to pull over.
    for (long id : {4, 3, 2, 1})
      EXPECT_EQ(CRuleEngineMgr::Instance()->delRule(CorRuleID_t(id)), ResultCode::kSuccess);
  }
  stop = true;
  for (std::thread& t : flows) t.join();
  for (long id : {1, 2, 3, 4}) EXPECT_EQ(holderOf(id), -1);
}
