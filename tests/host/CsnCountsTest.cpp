// The CSN count table against a std::multiset under the same additions and
// removals: clustered CSNs (the table wraps and shifts entries back over
// holes), CSNs that share a home, growth, and clear.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

#include "host/CsnCounts.h"

using namespace Korvufm;

namespace {

void expectSame(const CsnCounts& counts, const std::multiset<long>& expected,
                const std::vector<long>& probes) {
  ASSERT_EQ(counts.size(), expected.size());
  for (long csn : probes) ASSERT_EQ(counts.contains(csn), expected.count(csn) != 0) << csn;
}

}  // namespace

TEST(CsnCountsTest, AgreesWithAMultisetUnderRandomAddsAndRemoves) {
  struct Case {
    const char* name;
    long base;
    long spread;  // CSNs drawn from [base, base + spread)
    long step;    // between neighbouring CSNs: a multiple of the table size crowds one home
  };
  const Case cases[] = {
      {"dense", 1, 300, 1},
      {"sparse", 1000000, 100000, 1},
      {"one home", 0, 200, 1L << 40},
      {"negative and extreme", LONG_MIN / 2, 50, LONG_MAX / 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(7);
    CsnCounts counts;
    std::multiset<long> expected;
    std::vector<long> probes;
    for (long i = 0; i < c.spread; ++i) probes.push_back(c.base + i * c.step);
    std::uniform_int_distribution<long> pick(0, c.spread - 1);
    for (int round = 0; round < 20000; ++round) {
      const long csn = c.base + pick(random) * c.step;
      // More additions than removals at first, then the other way round:
      // the table fills, grows, and drains again.
      const bool add = (round < 10000) ? random() % 3 != 0 : random() % 3 == 0;
      if (add) {
        counts.add(csn);
        expected.insert(csn);
      } else {
        counts.remove(csn);
        auto it = expected.find(csn);
        if (it != expected.end()) expected.erase(it);
      }
      if (round % 997 == 0) expectSame(counts, expected, probes);
    }
    expectSame(counts, expected, probes);
    for (long csn : probes) {
      while (expected.count(csn) != 0) {
        counts.remove(csn);
        expected.erase(expected.find(csn));
      }
    }
    expectSame(counts, expected, probes);
    counts.clear();
    EXPECT_EQ(counts.size(), 0u);
    counts.add(c.base);
    EXPECT_TRUE(counts.contains(c.base));
  }
}

TEST(CsnCountsTest, RemovingWhatIsNotHeldChangesNothing) {
  CsnCounts counts;
  counts.remove(5);
  EXPECT_FALSE(counts.contains(5));
  counts.add(5);
  counts.add(5);
  counts.remove(6);
  EXPECT_EQ(counts.size(), 2u);
  counts.remove(5);
  EXPECT_TRUE(counts.contains(5));
  counts.remove(5);
  EXPECT_FALSE(counts.contains(5));
  EXPECT_EQ(counts.size(), 0u);
}
