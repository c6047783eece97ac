// Reloading the rule file into started engines: only the difference reaches
// the rule engine manager, a file with problems changes nothing, and the
// facts held before the reload still correlate with partners after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/rule_engine_mgr.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/HostClock.h"
#include "host/ResultCode.h"
#include "host/Trace.h"
#include "rules/PartitionCheck.h"
#include "rules/RuleCommands.h"
#include "serve/RuleReload.h"

namespace fs = std::filesystem;
namespace ResultCode = Korvufm::ResultCode;

using fmcorr::RuleMove;
using fmcorr::RuleReload;
using fmcorr::RuleReloadSummary;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateEngine;
using Korvufm::CorRuleID_t;
using Korvufm::CRuleEngineMgr;

namespace {

// Milliseconds: as seconds the value would not fit the 32-bit alarm times that alarm() sets.
constexpr std::int64_t kStart = 1'700'000'000'000;

// Rule `id`: an alarm (1,child) on the NE of an alarm (1,root) is masked under it.
std::string maskRule(long id, long root, long child, long period = 60, const std::string& more = "") {
  // `more` is put inside the opening tag right after the period, so it must bring its own leading
  // space, as in " priority=\"4\"". The text has six lines, and the tests that expect a line
  // number count on that.
  const std::string n = std::to_string(id);
  return "  <rule id=\"" + n + "\" name=\"rule " + n + "\" period=\"" + std::to_string(period) + "\"" + more +
         ">\n"
         "    <object id=\"1\" group=\"1\" alarm=\"" +
         std::to_string(root) +
         "\"/>\n"
         "    <object id=\"2\" group=\"1\" alarm=\"" +
         std::to_string(child) +
         "\"/>\n"
         "    <condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>\n"
         "    <action type=\"mask\" object=\"2\"/>\n"
         "  </rule>\n";
}

// The same rule under another name.
std::string renamed(std::string rule) {
  // The 11 characters replaced are exactly `name="rule `, so the ID after them stays: "rule 201"
  // becomes "renamed 201". A text without that name would make replace() throw.
  const std::size_t at = rule.find("name=\"rule ");
  return rule.replace(at, 11, "name=\"renamed ");
}

std::string ruleFile(const std::vector<std::string>& rules) {
  std::string text = "<correlation-rules>\n";
  for (const std::string& rule : rules) text += rule;
  return text + "</correlation-rules>\n";
}

// Rule `id`: an alarm (1,root) on the NE of an alarm (1,child) is raised a
// level; both stay held.
std::string raiseRule(long id, long root, long child) {
  // Only the action is swapped, so objects, join and period stay those of maskRule, and `root` is
  // object 1, the one raised.
  std::string rule = maskRule(id, root, child);
  const std::string mask = "<action type=\"mask\" object=\"2\"/>";
  return rule.replace(rule.find(mask), mask.size(), "<action type=\"raise-level\" object=\"1\"/>");
}

// Rule 101 in engine 0 and rule 201 in engine 1, as the first placement puts them.
const std::string k101 = maskRule(101, 100, 110);
// Shares no alarm kind with rule 101, which lets the two sit in different engines. The cases that
// move it do so by creating a shared kind.
const std::string k201 = maskRule(201, 300, 310);

}  // namespace

// Engines, rule manager, buffers and clock are singletons of the process, so whatever a test
// leaves in them would reach the next. The fixture therefore clears them both in TearDown and at
// the top of start(), which some tests call once per case.
class RuleReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process ID and the test name keep tests that run at the same time out of each other's
    // rule files.
    dir_ = fs::path(::testing::TempDir()) / ("fmc-reload-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("KORVU_ROOT", (dir_ / "korvu").c_str(), 1);  // no operation-correlation plug-in
    Korvufm::TraceClient::Instance()->setOutputNone();
    // Time stands still from here until step() moves it, so no waiting period can run out on a
    // slow machine.
    Korvufm::HostClock::instance().useManual(kStart);
  }
  void TearDown() override {
    // Goes first because it was built on a reference to the manager destroyed next.
    reload_.reset();
    CRuleEngineMgr::Destroy();
    CCorrelateEngine::Destroy();
    CCorrelateBuff::resetAll();
    Korvufm::HostClock::instance().useWallClock();
    fs::remove_all(dir_);
  }

  // As the service starts: the engines, then a first reload that places every rule.
  void start(long engines, const std::string& rules) {
    reload_.reset();
    CRuleEngineMgr::Destroy();
    CCorrelateEngine::Destroy();
    CCorrelateBuff::resetAll();
    std::string error;
    ASSERT_TRUE(fmcorr::startEngines(FMC_EXAMPLES_DIR "/config", engines, error)) << error;
    // The manager must be given the same number of engines as were just started, as it places
    // rules by engine number.
    CRuleEngineMgr::Instance()->init(engines, 1);
    engines_ = engines;
    write(rules);
    // The file is written before this, since the reload that follows reads it from the path.
    reload_ = std::make_unique<RuleReload>(path(), *CRuleEngineMgr::Instance());
    const RuleReloadSummary first = reload_->reload();
    ASSERT_FALSE(first.refused()) << first.problems.front();
    ASSERT_TRUE(first.failed.empty()) << first.lines(path())[1];
  }

  std::string path() const { return (dir_ / "rules.xml").string(); }
  void write(const std::string& text) const {
    // The stream closes when the function returns, so a reload after it sees the complete text.
    // The flush is asserted so that a failed write shows up here and not as a refused rule file.
    std::ofstream out(path(), std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.flush()) << path();
  }
  RuleReloadSummary reloadFile(const std::string& text) {
    write(text);
    return reload_->reload();
  }

  static long holderOf(long id) {
    // -2 is neither an engine number nor the -1 the tests expect for a rule without an engine, so
    // a lookup that sets nothing can't pass for either.
    long engine = -2;
    CRuleEngineMgr::Instance()->getEngieIDByRuleID(CorRuleID_t(id), engine);
    return engine;
  }
  static long periodOf(long id) {
    // Looks through the rules of every engine, as the caller need not know where the rule was
    // placed; -1 means that none holds it.
    for (const auto& engine : CRuleEngineMgr::Instance()->engineRules()) {
      const auto found = engine.second.find(CorRuleID_t(id));
      if (found != engine.second.end()) return found->second.period;
    }
    return -1;
  }

  // What the product entry's merger does: each engine in turn keeps the
  // alarms it has rules for and takes them in as one batch.
  void offer(AlmList batch) const {
    // ClassifyAlarms leaves in `batch` what the engine has rules for and puts the others into
    // `rest`, which the swap makes the batch for the next engine. With rules 101 and 201 loaded,
    // alarms 100 and 300 split so: engine 0 takes the first, engine 1 the second.
    for (long id = 0; id < engines_ && !batch.empty(); ++id) {
      AlmList rest;
      CCorrelateEngine::Instance(id)->ClassifyAlarms(batch, rest);
      if (!batch.empty()) CCorrelateEngine::Instance(id)->processAlarms(batch);
      batch.swap(rest);
    }
    // Alarms that no engine has rules for go straight to the output, so they come back like the
    // others.
    CCorrelateBuff::AddOutRecords(batch);
  }
  void step(std::int64_t seconds) const {
    // The clock moves before the engines are called, so that they judge the waiting periods by the
    // new time.
    Korvufm::HostClock::instance().advanceSeconds(seconds);
    for (long id = 0; id < engines_; ++id) CCorrelateEngine::Instance(id)->NextTime(0);
  }
  static AlmHandle alarm(long csn, long id) {
    AlmHandle a = Korvufm::makeAlarm();
    a->lCsn = static_cast<std::int32_t>(csn);
    a->setGroupId(1);
    a->lAlarmId = static_cast<std::int32_t>(id);
    // Every alarm is on the same NE, so the nefdn join holds for any two of them and the kinds
    // alone decide which rules match.
    a->strNeFdn = "NE=1";
    a->cLevel = 3;
    a->setOccurUtcTime(static_cast<std::int32_t>(Korvufm::HostClock::instance().nowSeconds()));
    return a;
  }
  static int held(long engine) { return CCorrelateEngine::Instance(engine)->GetObjectCount(); }

  // A pointer, so that start() and TearDown can drop it ahead of the manager it refers to.
  std::unique_ptr<RuleReload> reload_;

 private:
  fs::path dir_;
  // Set by start(); offer() and step() walk the engines from 0 up to this number.
  long engines_ = 1;
};

namespace fmcorr {
// Stands in the namespace of RuleMove because the vector comparison inside EXPECT_EQ finds it by
// argument-dependent lookup; in the unnamed namespace it would not be seen.
bool operator==(const RuleMove& a, const RuleMove& b) {
  return a.ruleId == b.ruleId && a.from == b.from && a.to == b.to;
}
// Found by GoogleTest in the same way; a failed comparison then shows "rule 201 1->0" instead of
// raw bytes.
void PrintTo(const RuleMove& move, std::ostream* out) {
  *out << "rule " << move.ruleId << " " << move.from << "->" << move.to;
}
}  // namespace fmcorr

TEST_F(RuleReloadTest, OnlyTheDifferenceIsAppliedAndRulesMoveAsTheManagerPlacesThem) {
  struct Case {
    const char* what;
    std::string before, after;
    std::vector<long> added, enabled, modified, disabled, removed;
    // Moves are reported apart from the changes: a rule that is pulled to another engine but reads
    // the same in the file still counts as unchanged.
    std::size_t unchanged;
    std::vector<RuleMove> moved;
    std::map<long, long> holders;  // rule -> engine afterwards (-1: none)
  };
  // Has kind 1/100 in common with rule 101 and kind 1/300 with rule 201. Rules that share a kind
  // must see the same alarms, so all three end up in one engine.
  const std::string linking = maskRule(301, 100, 300);
  const Case cases[] = {
      {"nothing changed",
       ruleFile({k101, k201}),
       ruleFile({k101, k201}),
       {},
       {},
       {},
       {},
       {},
       2,
       {},
       {{101, 0}, {201, 1}}},
      {"a new name and layout only",
       ruleFile({k101, k201}),
       ruleFile({renamed(maskRule(201, 300, 310, 60, " priority=\"0\"")), "\n\n" + k101}),
       {},
       {},
       {},
       {},
       {},
       2,
       {},
       {{101, 0}, {201, 1}}},
      {"a rule added on kinds of its own",
       ruleFile({k101, k201}),
       ruleFile({k101, k201, maskRule(401, 500, 510)}),
       {401},
       {},
       {},
       {},
       {},
       2,
       {},
       {{101, 0}, {201, 1}, {401, 0}}},
      {"an added rule linking both engines pulls rule 201 over",
       ruleFile({k101, k201}),
       ruleFile({k101, k201, linking}),
       {301},
       {},
       {},
       {},
       {},
       2,
       {{201, 1, 0}},
       {{101, 0}, {201, 0}, {301, 0}}},
      {"a rule removed",
       ruleFile({k101, k201}),
       ruleFile({k101}),
       {},
       {},
       {},
       {},
       {201},
       1,
       {},
       {{101, 0}, {201, -1}}},
      {"a new period, the same kinds: reloaded in its engine",
       ruleFile({k101, k201}),
       ruleFile({k101, maskRule(201, 300, 310, 90)}),
       {},
       {},
       {201},
       {},
       {},
       1,
       {},
       {{101, 0}, {201, 1}}},
      {"new kinds that take it to rule 101's engine",
       ruleFile({k101, k201}),
       ruleFile({k101, maskRule(201, 100, 310)}),
       {},
       {},
       {201},
       {},
       {},
       1,
       {{201, 1, 0}},
       {{101, 0}, {201, 0}}},
      {"a rule disabled",
       ruleFile({k101, k201}),
       ruleFile({k101, maskRule(201, 300, 310, 60, " state=\"disable\"")}),
       {},
       {},
       {},
       {201},
       {},
       1,
       {},
       {{101, 0}, {201, -1}}},
      {"a disabled rule enabled",
       ruleFile({k101, maskRule(201, 300, 310, 60, " state=\"disable\"")}),
       ruleFile({k101, k201}),
       {},
       {201},
       {},
       {},
       {},
       1,
       {},
       {{101, 0}, {201, 1}}},
      {"a disabled rule removed, another added disabled",
       ruleFile({k101, maskRule(201, 300, 310, 60, " state=\"disable\"")}),
       ruleFile({k101, maskRule(401, 500, 510, 60, " state=\"disable\"")}),
       {},
       {},
       {},
       {401},
       {201},
       1,
       {},
       {{101, 0}, {201, -1}, {401, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets new engines, so that the placement left by the case before can't influence
    // where its rules go.
    start(2, c.before);
    const RuleReloadSummary s = reloadFile(c.after);
    ASSERT_FALSE(s.refused()) << s.problems.front();
    EXPECT_EQ(s.added, c.added);
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.modified, c.modified);
    EXPECT_EQ(s.disabled, c.disabled);
    EXPECT_EQ(s.removed, c.removed);
    EXPECT_EQ(s.unchanged, c.unchanged);
    EXPECT_TRUE(s.failed.empty());
    EXPECT_EQ(s.moved, c.moved);
    for (const auto& holder : c.holders) EXPECT_EQ(holderOf(holder.first), holder.second) << holder.first;
    // Reading the same file again changes nothing.
    const RuleReloadSummary again = reload_->reload();
    // `holders` names every rule of both files, so less the removed ones it gives the rules of the
    // new file. In the last case that is 3 - 1 = 2: rule 101 and rule 401, which counts although
    // it is disabled.
    EXPECT_EQ(again.unchanged, c.holders.size() - c.removed.size());
    // Just the summary line, as there is nothing else to report.
    EXPECT_EQ(again.lines(path()).size(), 1u);
  }
}

TEST_F(RuleReloadTest, AModifiedRuleIsReloadedWithItsNewPeriod) {
  start(2, ruleFile({k101, k201}));
  // The kinds stay 1/300 and 1/310, so the rule stays in engine 1, which is the engine asked
  // below.
  const RuleReloadSummary s = reloadFile(ruleFile({k101, maskRule(201, 300, 310, 90)}));
  EXPECT_EQ(periodOf(201), 90);
  EXPECT_EQ(
      s.lines(path()).front(),
      path() +
          ": rules reloaded: 0 added, 0 enabled, 1 modified, 0 disabled, 0 removed, 1 unchanged, 0 failed");
  long period = 0;
  // periodOf() reads the manager's record; this asks the engine itself how long it makes alarms
  // 1/300 wait.
  EXPECT_TRUE(CCorrelateEngine::Instance(1)->isExistAlmInfo(Korvufm::AlarmInfo_t(1, 300), period));
  EXPECT_EQ(period, 90);  // the old period is gone with the old version
}

TEST_F(RuleReloadTest, AFileWithProblemsIsRefusedWholeAndTheRulesLoadedStay) {
  struct Case {
    const char* what;
    bool writeFile;
    std::string text;
    std::string problem;  // in the first problem, after "rules.xml:"
  };
  const Case cases[] = {
      {"an unknown field beside a good new rule", true,
       ruleFile({k101, maskRule(401, 500, 510),
                 "  <rule id=\"501\" period=\"60\">\n    <object id=\"1\" group=\"1\" alarm=\"700\"/>\n"
                 "    <object id=\"2\" group=\"1\" alarm=\"710\"/>\n"
                 "    <condition object=\"1\" related=\"2\" field=\"nefdm\" operator=\"eq\"/>\n"
                 "    <action type=\"mask\" object=\"2\"/>\n  </rule>\n"}),
       "17: rule 501: condition 1: unknown field"},
      {"not XML", true, "<correlation-rules><rule id=\"101\"", "1:"},
      {"the file gone", false, "", " cannot read the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(2, ruleFile({k101, k201}));
    if (c.writeFile)
      write(c.text);
    else
      fs::remove(path());
    const RuleReloadSummary s = reload_->reload();
    ASSERT_TRUE(s.refused());
    // rfind from position 0 can match only at the start, so this checks that the problem begins
    // with the path and the expected text.
    EXPECT_EQ(s.problems.front().rfind(path() + ":" + c.problem, 0), 0u) << s.problems.front();
    EXPECT_TRUE(s.added.empty() && s.removed.empty() && s.modified.empty());
    EXPECT_EQ(holderOf(101), 0);
    EXPECT_EQ(holderOf(201), 1);
    // Rule 401 is correct in itself and stands before the bad rule, yet it must not be loaded
    // either.
    EXPECT_EQ(holderOf(401), -1);
    const std::vector<std::string> lines = s.lines(path());
    // The line opens with the path, a colon and a space, hence the offset of 2.
    EXPECT_EQ(lines.back().find("not reloaded"), path().size() + 2) << lines.back();
  }
}

// A rule engine already holding a rule under the name of a rule placed into
// it refuses that rule: the reload reports the rule and its code, and a
// modified rule gets its old version back.
TEST_F(RuleReloadTest, ARuleTheEngineRefusesIsReportedAndAModifiedOneKeepsItsOldVersion) {
  start(2, ruleFile({k101, k201}));
  const std::string text201 = CRuleEngineMgr::Instance()->engineRules()[1][CorRuleID_t(201)].ruleText;
  // Registers a copy of rule 201's text in engine 0 under the name of rule `id`, going past the
  // manager. The manager doesn't know that the name is taken and runs into the engine's refusal
  // when it places that rule there.
  auto squat = [&](long id) {
    std::string text = text201;
    const std::string name = "tesk_adv_cor_201";
    text.replace(text.find(name), name.size(), "tesk_adv_cor_" + std::to_string(id));
    ASSERT_EQ(CCorrelateEngine::Instance(0)->registerRule(text, VT_RULE_TYPE_NORMAL), 0);
  };
  // Both names are taken in engine 0 because both rules go there: the new version of 201 and the
  // added 401 have kind 1/100, which rule 101 holds in that engine.
  squat(201);
  squat(401);
  // Rule 402 has kinds of its own and a free name. It shows that two refusals don't stop the rest
  // of the file from being applied.
  const RuleReloadSummary s =
      reloadFile(ruleFile({k101, maskRule(201, 100, 310), maskRule(401, 100, 410), maskRule(402, 600, 610)}));
  ASSERT_EQ(s.failed.size(), 2u);
  EXPECT_EQ(s.failed[0].ruleId, 201);
  EXPECT_EQ(s.failed[0].change, "modify");
  EXPECT_EQ(s.failed[0].code, ResultCode::kRuleEngineRefused);
  EXPECT_TRUE(s.failed[0].oldKept);
  // The line where the rule starts in the new file: 2 for rule 101, then 8 for rule 201.
  EXPECT_EQ(s.failed[0].line, 8);
  EXPECT_EQ(s.failed[1].ruleId, 401);
  EXPECT_EQ(s.failed[1].change, "add");
  // `added` lists what the file adds, whether or not the engine took it, so 401 stands both here
  // and in `failed`.
  EXPECT_EQ(s.added, (std::vector<long>{401, 402}));
  EXPECT_EQ(holderOf(201), 1);  // its old version, where it was
  EXPECT_EQ(holderOf(401), -1);
  EXPECT_NE(holderOf(402), -1);
  const std::vector<std::string> lines = s.lines(path());
  // The summary and one line for each failed rule.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], path() +
                          ":8: rule 201: modify failed: the rule engine refused its text (34003); its old "
                          "version stays loaded");
}

// Root alarms held in both engines when the file changes: each still masks
// the child that comes after the reload, whether its own rule was left alone
// or reloaded in its engine.
TEST_F(RuleReloadTest, FactsHeldBeforeAReloadStillCorrelateWithALaterPartner) {
  struct Case {
    const char* what;
    std::string after;
  };
  const Case cases[] = {
      {"a rule of its own kinds added", ruleFile({k101, k201, maskRule(401, 500, 510)})},
      {"rule 201 reloaded with a new period", ruleFile({k101, maskRule(201, 300, 310, 90)})},
      {"rule 101 renamed, rule 201 reloaded",
       ruleFile({renamed(k101), maskRule(201, 300, 310, 60, " priority=\"4\"")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(2, ruleFile({k101, k201}));
    // One root for each engine: 1/100 belongs to rule 101 in engine 0 and 1/300 to rule 201 in
    // engine 1.
    AlmHandle root1 = alarm(1, 100), root2 = alarm(2, 300);
    offer({root1, root2});
    ASSERT_EQ(held(0), 1);
    ASSERT_EQ(held(1), 1);

    // Well inside the 60 s period, so the roots are still waiting when the rules change.
    step(10);
    const RuleReloadSummary s = reloadFile(c.after);
    ASSERT_FALSE(s.refused());
    ASSERT_TRUE(s.failed.empty());
    // The reload must neither drop the held facts nor hand them back early, even in engine 1 where
    // the rule that holds them is replaced.
    EXPECT_EQ(held(0), 1);
    EXPECT_EQ(held(1), 1);

    step(10);
    AlmHandle child1 = alarm(3, 110), child2 = alarm(4, 310);
    offer({child1, child2});
    step(60);  // every period over
    AlmList out;
    CCorrelateBuff::drainOut(out);
    // The handles are looked for, not the CSNs: the records that come out are the very ones put
    // in, which is why the root IDs can be read from them afterwards.
    for (const AlmHandle& record : {root1, root2, child1, child2})
      EXPECT_NE(std::find(out.begin(), out.end(), record), out.end()) << record->lCsn;
    // The root ID is the CSN of the root as text, here that of root1.
    EXPECT_EQ(child1->getRootId(), "1");
    EXPECT_EQ(child2->getRootId(), "2");
    EXPECT_EQ(held(0) + held(1), 0);
  }
}

// A rule added again is new to its engine and fires again on the pairs it
// already handled: a rule the file did not change is left alone for that.
TEST_F(RuleReloadTest, ARuleLeftAloneDoesNotFireAgainOnThePairsItHandled) {
  // A single engine, so the rule added later lands beside rule 601 and its alarms reach the same
  // engine.
  start(1, ruleFile({raiseRule(601, 100, 200)}));
  AlmHandle root = alarm(1, 100), child = alarm(2, 200);
  offer({root, child});
  // Raising a level takes neither alarm away, so the pair stays there for a rule that would fire
  // on it again.
  ASSERT_EQ(held(0), 2);

  step(10);
  const RuleReloadSummary s = reloadFile(ruleFile({raiseRule(601, 100, 200), maskRule(401, 500, 510)}));
  ASSERT_EQ(s.added, (std::vector<long>{401}));
  // Kind 1/500 belongs to the added rule, so the engine accepts the alarm and has a batch to work
  // on.
  offer({alarm(3, 500)});  // the engine's next batch, where a rule new to it would fire
  step(60);
  AlmList out;
  CCorrelateBuff::drainOut(out);
  ASSERT_NE(std::find(out.begin(), out.end(), root), out.end());
  // A lower number is a higher level: one firing takes 3 to 2, and a second one would have taken
  // it further.
  EXPECT_EQ(root->cLevel, 2);  // raised once, from 3
}

// Reloads while the correlation tasks run on their own threads and alarms
// keep coming: every alarm comes back once.
TEST_F(RuleReloadTest, ReloadsWhileAlarmsFlowLoseNoAlarm) {
  const std::string first = ruleFile({k101, k201});
  // Going from `first` to this moves rule 201 from engine 1 to engine 0 and adds rule 401; going
  // back undoes both. Each reload thus changes rules that alarms are just then being matched with.
  const std::string second = ruleFile({k101, maskRule(201, 100, 310), maskRule(401, 500, 510)});
  start(2, first);
  std::vector<std::unique_ptr<Korvufm::CCorrelateTask>> tasks;
  for (long id = 0; id < 2; ++id) {
    // The lambdas take `id` by value because they run on the task's thread, after the loop
    // variable is gone.
    tasks.push_back(std::make_unique<Korvufm::CCorrelateTask>(
        id, [id](const AlmList& b) { CCorrelateEngine::Instance(id)->processAlarms(b); },
        [id](long) { CCorrelateEngine::Instance(id)->NextTime(0); }));
    tasks.back()->start(std::chrono::milliseconds(1));
  }
  constexpr long kAlarms = 2000;
  std::thread feeder([] {
    const long kinds[] = {100, 110, 300, 310, 500, 510};
    // The kind follows from the CSN: 1 gives 110, 5 gives 510, 6 gives 100 again. Every kind keeps
    // coming during the reloads, also 500 and 510, which have a rule only while the second file is
    // loaded.
    for (long csn = 1; csn <= kAlarms; ++csn) {
      AlmList batch{alarm(csn, kinds[csn % 6])};
      for (long id = 0; id < 2 && !batch.empty(); ++id) {  // the merger's offer, into the engines' queues
        AlmList rest;
        CCorrelateEngine::Instance(id)->ClassifyAlarms(batch, rest);
        // Unlike offer(), this only queues the alarms; the engine's own task takes them out and
        // processes them on its thread.
        if (!batch.empty()) CCorrelateBuff::Instance(id)->AddInRecords(batch);
        batch.swap(rest);
      }
      CCorrelateBuff::AddOutRecords(batch);
    }
  });
  // Even rounds load the second file and odd ones the first, so the last of the 20 rounds leaves
  // the first file in force.
  for (int round = 0; round < 20; ++round) {
    const RuleReloadSummary s = reloadFile(round % 2 == 0 ? second : first);
    ASSERT_FALSE(s.refused());
    EXPECT_TRUE(s.failed.empty());
  }
  // The order matters: the feeder ends before the tasks stop, so that nothing is queued any more,
  // and the tasks stop before this thread drives the engines by hand.
  feeder.join();
  for (auto& task : tasks) task->stop();
  // The clock has stood still until now, so no waiting period has run out yet; 120 s is twice the
  // period of these rules.
  step(120);
  for (auto& task : tasks) task->step();  // what was still queued
  // Alarms taken from the queues just now begin to wait only here, so they need a second step to
  // be let go.
  step(120);
  AlmList out;
  CCorrelateBuff::drainOut(out);
  std::set<long> back;
  // insert() reports false for a CSN seen before, which catches alarms handed back twice. The
  // count below then catches lost ones.
  for (const AlmHandle& record : out) EXPECT_TRUE(back.insert(record->lCsn).second) << record->lCsn;
  EXPECT_EQ(back.size(), static_cast<std::size_t>(kAlarms));
  EXPECT_EQ(held(0) + held(1), 0);
}

// A service split by NE refuses, at a reload as at start, a rule set whose
// rules may relate alarms of two NEs: the whole file, the rules loaded stay.
TEST_F(RuleReloadTest, ARuleSetCheckRefusesTheFileWholeNamingTheRule) {
  start(2, ruleFile({k101, k201}));
  // The check is given the rules of the file and returns the ID and the reason for each one it
  // objects to; an empty list lets the file through. It is set after start(), so the first load is
  // not subject to it.
  reload_->setRuleSetCheck([](const std::vector<Korvufm::CorrelateRule_t>& rules) {
    std::vector<std::pair<long, std::string>> refused;
    for (const fmcorr::RuleCrossing& crossing : fmcorr::checkPartitionByNe(rules).crossing)
      refused.emplace_back(crossing.ruleId, "may relate alarms of different NEs");
    return refused;
  });
  std::string crossing = maskRule(401, 500, 510);
  // Must match the condition line of maskRule to the letter, indentation and line end included.
  // Without that line nothing ties the two objects of the rule to the same NE.
  const std::string tie = "    <condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>\n";
  crossing.erase(crossing.find(tie), tie.size());
  write(ruleFile({k101, k201, crossing}));
  const RuleReloadSummary refused = reload_->reload();
  ASSERT_TRUE(refused.refused());
  // The check names only the rule ID; the reload adds the path and the line, 14 for the third rule
  // of the file.
  EXPECT_EQ(refused.problems.front(), path() + ":14: rule 401: may relate alarms of different NEs");
  EXPECT_EQ(holderOf(401), -1);
  EXPECT_EQ(holderOf(101), 0);

  write(ruleFile({k101, k201, maskRule(401, 500, 510)}));  // tied to one NE: taken
  const RuleReloadSummary taken = reload_->reload();
  EXPECT_FALSE(taken.refused()) << taken.problems.front();
  // Rule 401 counts as newly added, so the refused file left nothing of it behind.
  EXPECT_EQ(taken.added, std::vector<long>{401});
}
