// The current-alarm store: one store per table, one entry per CSN, the filter
// deciding acknowledgement, a steered failure storing nothing, concurrent adds.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/CurAlmMgr.h"

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CurAlmMgr;

namespace {

struct LevelOne : Korvufm::AlarmFilter {
  bool isMatch(const Korvufm::AlmRecord_t& r) const override { return r.cLevel == 1; }
};

AlmHandle alarm(long csn, char level) {
  AlmHandle a = Korvufm::makeAlarm();
  a->lCsn = static_cast<std::int32_t>(csn);
  a->cLevel = level;
  return a;
}

class CurAlmMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { store()->reset(); }
  static CurAlmMgr* store() { return CurAlmMgr::instance("tbl_cur_alm"); }
};

}  // namespace

TEST_F(CurAlmMgrTest, OneStorePerTable) {
  EXPECT_EQ(store(), CurAlmMgr::instance("tbl_cur_alm"));
  EXPECT_NE(store(), CurAlmMgr::instance("tbl_other"));
  EXPECT_EQ(store()->table(), "tbl_cur_alm");
}

TEST_F(CurAlmMgrTest, StoresByCsnReplacesAndAcksWhatTheFilterMatches) {
  ASSERT_EQ(store()->addRecords({alarm(3, 1), alarm(1, 4), AlmHandle(), alarm(2, 4)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_EQ(store()->csns(), (std::vector<long>{1, 2, 3}));  // the null handle is skipped
  EXPECT_TRUE(store()->isAcked(3));
  EXPECT_FALSE(store()->isAcked(1));
  EXPECT_FALSE(store()->isAcked(9));  // not stored

  // The same CSN again replaces the entry, acknowledgement included.
  ASSERT_EQ(store()->addRecords({alarm(2, 1), alarm(3, 4)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_EQ(store()->size(), 3u);
  EXPECT_TRUE(store()->isAcked(2));
  EXPECT_FALSE(store()->isAcked(3));
  EXPECT_EQ(store()->addCalls(), 2u);
}

TEST_F(CurAlmMgrTest, SteeredFailureStoresNothingUntilCleared) {
  store()->setAddFailure(33002);
  EXPECT_EQ(store()->addRecords({alarm(1, 1)}, LevelOne()), 33002);
  EXPECT_FALSE(store()->contains(1));
  store()->setAddFailure(0);
  EXPECT_EQ(store()->addRecords({alarm(1, 1)}, LevelOne()), CurAlmMgr::kAddOk);
  EXPECT_TRUE(store()->contains(1));
}

TEST_F(CurAlmMgrTest, ConcurrentAddsKeepEveryAlarm) {
  constexpr long kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (long t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (long i = 0; i < kEach; ++i) {
        store()->addRecords({alarm(t * kEach + i, static_cast<char>(i % 2 ? 1 : 4))}, LevelOne());
        store()->contains(i);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(store()->size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(store()->isAcked(1));
  EXPECT_FALSE(store()->isAcked(2));
}
