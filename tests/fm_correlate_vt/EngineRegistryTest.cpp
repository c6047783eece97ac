// The engine registry: five slots, one engine per ID however many threads ask,
// nothing outside the slots, and the group-to-engine mapping.
#include <atomic>
#include <thread>
#include <vector>

#include "EngineFixture.h"

using Korvufm::CCorrelateEngine;

// Asks the registry for engines by ID and checks how many were really made. Pointers show which
// engine a caller got, while counted constructor and InitEngine traces show how often one was
// built and started. The counts work because each test starts from an engine-free registry, which
// the fixture's TearDown leaves behind.
class EngineRegistry : public fmtest::EngineFixture {};

TEST_F(EngineRegistry, AnIdOutsideTheFiveSlotsGivesNoEngine) {
  for (long id : {-1L, 5L, 1000L}) {
    EXPECT_EQ(CCorrelateEngine::Instance(id), nullptr) << id;
  }
  EXPECT_EQ(tracedCount("CCorrelateEngine::Instance, engine id out of range"), 3u);
  EXPECT_EQ(tracedCount("CCorrelateEngineVt::CCorrelateEngineVt"), 0u);
}

TEST_F(EngineRegistry, ConcurrentCallersGetOneStartedEngine) {
  std::atomic<bool> go{false};
  std::vector<CCorrelateEngine*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    // k is captured by value because the loop variable moves on; each thread then writes its own
    // element, so seen needs no lock.
    threads.emplace_back([&, k] {
      while (!go.load()) std::this_thread::yield();
      seen[k] = CCorrelateEngine::Instance(3);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (CCorrelateEngine* e : seen) EXPECT_EQ(e, seen[0]);
  EXPECT_EQ(seen[0]->getEngineID(), 3);
  EXPECT_EQ(tracedCount("CCorrelateEngineVt::CCorrelateEngineVt"), 1u);
  EXPECT_EQ(tracedCount("Enter CCorrelateEngineVt::InitEngine"), 1u);
}

TEST_F(EngineRegistry, DestroyEmptiesTheSlotsAndANewEngineStartsAfterwards) {
  CCorrelateEngine* first = CCorrelateEngine::Instance(0);
  ASSERT_NE(first, nullptr);
  CCorrelateEngine::Destroy();
  EXPECT_TRUE(traced("Enter CCorrelateEngine::~CCorrelateEngine"));
  CCorrelateEngine* second = CCorrelateEngine::Instance(0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getEngineID(), 0);
  // The constructor count proves a second engine was made; comparing addresses would not, since
  // the allocator may reuse the first one's memory.
  EXPECT_EQ(tracedCount("CCorrelateEngineVt::CCorrelateEngineVt"), 2u);
}

TEST_F(EngineRegistry, GroupsMapToEnginesWithinTheFiveSlots) {
  EXPECT_EQ(CCorrelateEngine::getEngineNum(), 5);
  struct Case {
    long engines;
    long group;
    long engine;
  };
  // The remainder is never negative: 12 % 5 gives 2, and -12 gives 3 because -12 + 15 = 3. Zero
  // engines give engine 0, and 9 behaves as five, so group 8 lands on 3.
  const Case cases[] = {{5, 12, 2}, {1, 12, 0}, {0, 12, 0}, {3, 7, 1}, {5, -12, 3}, {9, 8, 3}};
  for (const Case& c : cases) {
    CCorrelateEngine::setEngineNum(c.engines);
    EXPECT_EQ(CCorrelateEngine::getEngineIDByGroupID(c.group), c.engine) << c.engines << " " << c.group;
  }
  EXPECT_TRUE(traced("VT@,CCorrelateEngine::setEngineNum(9)"));
}
