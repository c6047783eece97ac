// The replay loop as an observer hears it, driven in this process on the
// small masking case: what it tells, in the order its interface promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReplayFixture.h"
#include "replay/ReplayObserver.h"
#include "replay/ServerRun.h"

namespace {

using fmcorr::ReplayEnd;
using fmcorr::ReplayStart;

// Writes down what it is told.
class Listener : public fmcorr::ReplayObserver {
 public:
  bool onStart(const ReplayStart& start, std::string&) override {
    engines = start.engines;
    for (const Korvufm::CorrelateRule_t& rule : start.placed) placed.push_back(rule.ruleId.getRuleID());
    events.push_back("start");
    return true;
  }
  void onBatchRead(std::int64_t second, const std::vector<long>& csns) override {
    batches.emplace_back(second, static_cast<long>(csns.size()));
  }
  void onRuleFired(long rule) override { fired.push_back(rule); }
  void onMasked(long root, long csn, long rule) override { masked[{root, csn}] = rule; }
  void onStep(std::int64_t, const std::vector<long>& factsPerEngine) override {
    mostFacts = std::max(mostFacts, factsPerEngine.at(0));
    stepEngines = factsPerEngine.size();
  }
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t) override {
    events.push_back("back " + std::to_string(record.getLogId()) + " " + record.getRootId());
    handedBack.insert(record.getLogId());
  }
  void onRetired(long csn) override {
    // Its records are all handed back by now.
    EXPECT_TRUE(handedBack.count(csn)) << "csn " << csn << " retired before it was handed back";
    events.push_back("retired " + std::to_string(csn));
  }
  bool onEnd(const ReplayEnd&, std::string&) override {
    events.push_back("end");
    if (summary) atEnd = *summary;  // the replay's own, gone with it
    return true;
  }
  void onFinished() override { events.push_back("finished"); }
  void onFailed() override { events.push_back("failed"); }

  long engines = 0;
  std::vector<long> placed;
  std::vector<std::pair<std::int64_t, long>> batches;
  std::vector<long> fired;
  std::map<std::pair<long, long>, long> masked;
  long mostFacts = 0;
  std::size_t stepEngines = 0;
  std::set<long> handedBack;
  std::vector<std::string> events;
  const fmcorr::ReplayStats* summary = nullptr;
  fmcorr::ReplayStats atEnd;
};

class ReplayObserverTest : public ReplayFixture {};

TEST_F(ReplayObserverTest, HearsTheBatchesTheEnginesAndTheCollectionInOrder) {
  fmcorr::ReplayOptions options;
  options.rules = (work_ / "rules.xml").string();
  options.alarms = (work_ / "alarms.jsonl").string();
  options.out = (work_ / "results.jsonl").string();
  options.configDir = std::string(FMC_EXAMPLES_DIR) + "/config";
  options.engines = 1;
  options.quiet = true;
  Listener listener;
  const int status = fmcorr::driveReplay(options, [&](fmcorr::AlarmFile&, const fmcorr::ReplayStats& summary,
                                                      fmcorr::ReplayFeatures& features, std::string&) {
    listener.summary = &summary;
    features.observers.push_back(&listener);
    return true;
  });
  ASSERT_EQ(status, 0);

  EXPECT_EQ(listener.engines, 1);
  EXPECT_EQ(listener.placed, std::vector<long>{1001});
  // One alarm a second, each batch told whole before the library takes from it.
  const std::vector<std::pair<std::int64_t, long>> batches{
      {1767225600, 1}, {1767225601, 1}, {1767225602, 1}, {1767225603, 1}};
  EXPECT_EQ(listener.batches, batches);
  EXPECT_EQ(listener.fired, std::vector<long>{1001});
  EXPECT_EQ(listener.masked, (std::map<std::pair<long, long>, long>{{{1, 2}, 1001}}));
  EXPECT_EQ(listener.stepEngines, 1u);
  EXPECT_GE(listener.mostFacts, 2);
  EXPECT_EQ(listener.handedBack, (std::set<long>{1, 2, 3, 4}));
  // csn 2 comes back masked under 1, and before it.
  const auto back = [&](const std::string& event) {
    return std::find(listener.events.begin(), listener.events.end(), event) - listener.events.begin();
  };
  EXPECT_LT(back("back 2 1"), back("back 1 "));
  ASSERT_GE(listener.events.size(), 3u);
  EXPECT_EQ(listener.events.front(), "start");
  EXPECT_EQ(std::vector<std::string>(listener.events.end() - 2, listener.events.end()),
            (std::vector<std::string>{"end", "finished"}));
  // The summary's figures, complete at the end, are the same replay's.
  EXPECT_EQ(listener.atEnd.read, 4);
  EXPECT_EQ(listener.atEnd.masked, 1);
  EXPECT_EQ(static_cast<std::size_t>(listener.atEnd.handedBack), listener.handedBack.size());
}

// Notes the thread each event comes on, and what it heard.
class ThreadNoter : public fmcorr::ReplayObserver {
 public:
  explicit ThreadNoter(fmcorr::ObserverThread where) : where_(where) {}
  fmcorr::ObserverThread thread() const override { return where_; }
  void onFiredOn(long rule, const std::string&, const std::vector<void*>& facts) override {
    firedOnFacts.emplace_back(rule, facts.size());
  }
  void onRuleFired(long rule) override { fired.push_back(rule); }
  void onMasked(long root, long csn, long) override { masked.emplace_back(root, csn); }
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t) override {
    handedBackOn.insert(std::this_thread::get_id());
    handedBack.push_back(record.getLogId());
  }
  void onRetired(long csn) override { retired.push_back(csn); }

  std::set<std::thread::id> handedBackOn;
  std::vector<std::pair<long, std::size_t>> firedOnFacts;
  std::vector<long> fired, handedBack, retired;
  std::vector<std::pair<long, long>> masked;

 private:
  const fmcorr::ObserverThread where_;
};

// One replay per process: the engines are the process's.
class ReplayObserverThreads : public ReplayFixture, public ::testing::WithParamInterface<long> {};

TEST_P(ReplayObserverThreads, BookkeepersHearOnTheWriterSideWhatTheCorrelationThreadHeard) {
  const long threads = GetParam();
  fmcorr::ReplayOptions options;
  options.rules = (work_ / "rules.xml").string();
  options.alarms = (work_ / "alarms.jsonl").string();
  options.out = (work_ / "results.jsonl").string();
  options.configDir = std::string(FMC_EXAMPLES_DIR) + "/config";
  options.engines = 1;
  options.quiet = true;
  options.threads = threads;
  ThreadNoter live(fmcorr::ObserverThread::kCorrelation);
  ThreadNoter booked(fmcorr::ObserverThread::kWriter);
  const int status = fmcorr::driveReplay(options, [&](fmcorr::AlarmFile&, const fmcorr::ReplayStats&,
                                                      fmcorr::ReplayFeatures& features, std::string&) {
    features.observers.push_back(&booked);
    features.observers.push_back(&live);
    return true;
  });
  ASSERT_EQ(status, 0);
  // The replay runs on this thread: the live observer hears it here, the
  // other one on the writer's thread when there is one (and what followed
  // the last results here, once the writer has ended).
  EXPECT_EQ(live.handedBackOn, (std::set<std::thread::id>{std::this_thread::get_id()}));
  ASSERT_EQ(booked.handedBackOn.size(), 1u);
  EXPECT_EQ(*booked.handedBackOn.begin() == std::this_thread::get_id(), threads == 1);
  // The facts go only to the live one; the rest to both, in the same order.
  EXPECT_EQ(live.firedOnFacts, (std::vector<std::pair<long, std::size_t>>{{1001, 2}}));
  EXPECT_TRUE(booked.firedOnFacts.empty());
  EXPECT_EQ(booked.fired, std::vector<long>{1001});
  EXPECT_EQ(booked.fired, live.fired);
  EXPECT_EQ(booked.masked, (std::vector<std::pair<long, long>>{{1, 2}}));
  EXPECT_EQ(booked.masked, live.masked);
  EXPECT_EQ(booked.handedBack.size(), 4u);
  EXPECT_EQ(booked.handedBack, live.handedBack);
  // csn 4 passes the engine without becoming a fact; the last retired are
  // heard after the last results.
  EXPECT_EQ(booked.retired.size(), 3u);
  EXPECT_EQ(booked.retired, live.retired);
}

INSTANTIATE_TEST_SUITE_P(Threads, ReplayObserverThreads, ::testing::Values(3L, 1L));

TEST_F(ReplayObserverTest, AFeatureThatCannotStartEndsTheReplayBeforeAnyAlarm) {
  fmcorr::ReplayOptions options;
  options.rules = (work_ / "rules.xml").string();
  options.alarms = (work_ / "alarms.jsonl").string();
  options.out = (work_ / "results.jsonl").string();
  options.configDir = std::string(FMC_EXAMPLES_DIR) + "/config";
  options.quiet = true;
  Listener listener;
  const int status = fmcorr::driveReplay(options, [&](fmcorr::AlarmFile&, const fmcorr::ReplayStats&,
                                                      fmcorr::ReplayFeatures& features, std::string& error) {
    features.observers.push_back(&listener);
    error = "no such feature";
    return false;
  });
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(listener.batches.empty());
  EXPECT_FALSE(std::filesystem::exists(work_ / "results.jsonl"));
}

}  // namespace
