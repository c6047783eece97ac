// The forest a summary shows is the same whether every tree is kept or only
// those that can still be shown: random forests (nested, alarms under several
// roots, roots discarded or never described) fed to both, compared as printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SweepSize.h"
#include "replay/ForestKeeper.h"
#include "replay/Summary.h"
#include "report/ReplayReport.h"

namespace {

using fmcorr::ForestChoice;
using fmcorr::ForestKeeper;
using fmcorr::ReplayReport;
using fmcorr::ReplayStats;
using fmcorr::ReportLimits;
using Json = nlohmann::json;

// One replay's worth of forest events, as the engines make them: a root masks
// only while it is a fact, and what it masks is handed back and retires at once.
class ForestFeed {
 public:
  explicit ForestFeed(unsigned seed) : random_(seed) {}

  // The printed forest of `alarms` arrivals, through a keeper that drops
  // (or, with `keepAll`, keeps) what cannot be shown, here and on `report`'s
  // page when there is one.
  std::string printed(const ForestChoice& choice, bool keepAll, int alarms, ReplayStats& stats,
                      ReplayReport* report = nullptr) {
    stats = ReplayStats();
    ForestKeeper keeper(stats, choice, keepAll, report);
    std::int64_t clock = 0;  // milliseconds: a step each
    auto handedBack = [&](const Korvufm::AlmRecord_t& r) { keeper.onHandedBack(r, clock); };
    std::mt19937 random = random_;
    std::vector<long> live;
    long next = 1;
    auto pick = [&](std::size_t size) {
      return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    auto record = [](long csn, const std::string& roots) {
      Korvufm::AlmRecord_t r;
      r.lCsn = static_cast<std::int32_t>(csn);
      r.setGroupId(1);
      r.lAlarmId = static_cast<std::int32_t>(100 + csn % 7);
      r.strNeFdn = "NE=" + std::to_string(csn % 13);
      r.strFdn = csn % 2 ? r.strNeFdn + ",Board=" + std::to_string(csn % 8) : r.strNeFdn;
      r.setRootId(roots);
      return r;
    };
    for (int step = 0; step < alarms * 2 && (next <= alarms || !live.empty()); ++step) {
      clock += 1000;
      const int what = static_cast<int>(pick(10));
      if (next <= alarms && (live.size() < 4 || what < 4)) {
        live.push_back(next++);
      } else if (what < 8 && live.size() >= 2) {
        // Masked under one to three other facts, handed back, retired.
        const std::size_t at = pick(live.size());
        const long child = live[at];
        live.erase(live.begin() + static_cast<long>(at));
        std::vector<long> roots;
        const std::size_t count = std::min<std::size_t>(1 + pick(3), live.size());
        while (roots.size() < count) {
          const long root = live[pick(live.size())];
          if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
        }
        std::sort(roots.begin(), roots.end());
        std::string text;
        for (long root : roots) {
          text += (text.empty() ? "" : ",") + std::to_string(root);
          keeper.onMasked(root, child, 1000 + static_cast<long>(pick(5)));
        }
        handedBack(record(child, text));
        keeper.onRetired(child);
      } else if (!live.empty()) {
        // Retired: passed (sometimes with a clear record after it) or discarded unseen.
        const std::size_t at = pick(live.size());
        const long csn = live[at];
        live.erase(live.begin() + static_cast<long>(at));
        if (what != 9) handedBack(record(csn, ""));
        if (what == 8) handedBack(record(csn, ""));
        keeper.onRetired(csn);
      }
    }
    if (report) report->setForest(stats.children, stats.maskedBy);
    std::ostringstream out;
    fmcorr::printSummary(out, stats, choice);
    return out.str();
  }

 private:
  std::mt19937 random_;
};

TEST(ForestKeeper, DroppingTreesThatCannotBeShownPrintsTheSameForest) {
  const int alarms = 3000;
  for (unsigned seed = 1; seed <= fmc_test::sweepSize(3); ++seed) {  // one seed under a sanitizer
    ForestFeed feed(seed);
    ReplayStats all;
    feed.printed({1000000, -1}, true, alarms, all);
    ASSERT_GT(all.children.size(), 50u);
    // Roots, alarms masked under them, and alarms under several roots, to ask for.
    std::vector<long> asked{1, 2};
    for (const auto& [root, children] : all.children) {
      if (asked.size() < 8) asked.push_back(*children.begin());
    }
    asked.push_back(alarms + 5);  // no alarm at all
    std::vector<ForestChoice> choices{{0, -1}, {1, -1}, {3, -1}, {10, -1}, {1000000, -1}};
    for (long csn : asked) choices.push_back({10, csn});
    for (const ForestChoice& choice : choices) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", --forest " + std::to_string(choice.roots) +
                   " --root " + std::to_string(choice.root));
      ReplayStats kept, dropped;
      const std::string whole = feed.printed(choice, true, alarms, kept);
      const std::string lean = feed.printed(choice, false, alarms, dropped);
      EXPECT_EQ(lean, whole);
      EXPECT_EQ(dropped.masked, kept.masked);
      if (choice.roots < 1000000) {
        EXPECT_GT(dropped.rootsDropped, 0);
        EXPECT_LT(dropped.children.size(), kept.children.size() / 2);
        EXPECT_LT(dropped.describe.size(), kept.describe.size() / 2);
        EXPECT_LT(dropped.maskedBy.size(), kept.maskedBy.size() / 2);
      }
    }
  }
}

// The report's page lists the largest trees until its limits of roots and
// bytes, and counts the rest: the same page whether the keeper drops the
// trees it cannot list or keeps them all, for the limits of a real page and
// for limits that cut it short.
TEST(ForestKeeper, DroppingTreesThePageCannotListDrawsTheSamePage) {
  const int alarms = 3000;
  ReportLimits tight;
  tight.roots = 30;
  tight.alarmsPerRoot = 4;
  tight.dataBytes = 6000;
  ReportLimits bytesOnly;
  bytesOnly.dataBytes = 20000;
  for (unsigned seed = 1; seed <= fmc_test::sweepSize(3); ++seed) {  // one seed under a sanitizer
    for (const ReportLimits& limits : {ReportLimits(), tight, bytesOnly}) {
      for (const ForestChoice& choice : {ForestChoice{10, -1}, ForestChoice{0, -1}, ForestChoice{10, 2}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(limits.dataBytes) +
                     " bytes, --forest " + std::to_string(choice.roots) + " --root " +
                     std::to_string(choice.root));
        ForestFeed feed(seed);
        ReplayReport whole(limits), lean(limits);
        ReplayStats kept, dropped;
        EXPECT_EQ(feed.printed(choice, false, alarms, dropped, &lean),
                  feed.printed(choice, true, alarms, kept, &whole));
        const Json page = lean.pageData(), full = whole.pageData();
        EXPECT_EQ(page["forest"], full["forest"]);
        // Alarms masked under several roots may count under another root's rule;
        // per second they are as many.
        auto perSecond = [](const Json& timeline) {
          std::vector<long> sum(timeline["masked"][0].size(), 0);
          for (const Json& series : timeline["masked"]) {
            for (std::size_t i = 0; i < series.size(); ++i) sum[i] += series[i].get<long>();
          }
          return sum;
        };
        EXPECT_EQ(perSecond(page["timeline"]), perSecond(full["timeline"]));
        if (limits.dataBytes < ReportLimits().dataBytes) {
          EXPECT_FALSE(page["forest"]["cutAtBytes"].is_null());
          EXPECT_LT(dropped.children.size(), kept.children.size() / 2);
          EXPECT_LT(dropped.describe.size(), kept.describe.size() / 2);
        }
      }
    }
  }
}

}  // namespace
