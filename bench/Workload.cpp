// The workload, from a fixed-seed generator of its own so that every run, on
// every machine and library, gets the same rules and alarms.
#include "Workload.h"

#include <cstdio>
#include <utility>

#include "Random.h"

namespace bench {

namespace {

// `count` distinct numbers out of [0, n), in random order.
std::vector<int> pick(Random& random, int n, int count) {
  std::vector<int> all(n);
  for (int k = 0; k < n; ++k) all[k] = k;
  // Step k swaps in a number drawn from positions k to n - 1, so what earlier steps placed stays
  // put and the first `count` entries hold no duplicate. `count` must not exceed n.
  for (int k = 0; k < count; ++k) std::swap(all[k], all[k + random.below(n - k)]);
  all.resize(count);
  return all;
}

}  // namespace

std::uint64_t csnDigest(long csn) { return mix(static_cast<std::uint64_t>(csn)); }

AlarmKind alarmKind(int kind) { return {1 + kind % 4, 1000 + kind}; }

std::vector<RuleShape> makeRules(int count) {
  Random random(20240601);
  const int triples = count / 10;
  const int pairs = count - triples;
  // Both draws share one generator, so swapping them would change the rules. For 1,000 rules they
  // take 900 of the 8,000 pair combinations and 100 of the 800 triple ones; as no number repeats,
  // no two rules have the same kinds.
  const std::vector<int> pairCombos = pick(random, kRootKinds * kPairChildKinds, pairs);
  const std::vector<int> tripleCombos = pick(random, kRootKinds * kTripleChildPairs, triples);
  std::vector<RuleShape> rules;
  int nextPair = 0, nextTriple = 0;
  for (int k = 0; k < count; ++k) {
    RuleShape r;
    char name[16];
    std::snprintf(name, sizeof name, "mask_%04d", k);
    r.name = name;
    if (k % 10 == 9 && nextTriple < triples) {  // every tenth rule binds three facts
      const int combo = tripleCombos[nextTriple++];
      r.root = combo / kTripleChildPairs;
      // Combination 237 splits into root 23 and pair 7, whose children are 80 + 100 + 14 = 194 and
      // 195; the doubling keeps the pairs disjoint.
      const int first = kRootKinds + kPairChildKinds + 2 * (combo % kTripleChildPairs);
      r.children = {first, first + 1};
    } else {
      const int combo = pairCombos[nextPair++];
      r.root = combo / kPairChildKinds;
      r.children = {kRootKinds + combo % kPairChildKinds};
    }
    rules.push_back(std::move(r));
  }
  return rules;
}

std::vector<Alarm> makeAlarms(std::size_t count) {
  Random random(19700101);
  std::vector<Alarm> alarms;
  alarms.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    Alarm a;
    a.csn = static_cast<long>(k + 1);
    const AlarmKind kind = alarmKind(static_cast<int>(random.below(kKinds)));
    a.groupId = kind.groupId;
    a.almId = kind.almId;
    a.nefdn = "NE=" + std::to_string(10000000 + random.below(kNetworkElements));
    a.fdn =
        a.nefdn + ".Board=" + std::to_string(random.below(16)) + ".Port=" + std::to_string(random.below(48));
    // The jitter of -30 to +30 s exceeds the one-second step, so arrival order is not occurrence
    // order: the alarm at index 100 may occur before the one at index 50.
    a.occur = kBaseUtc + static_cast<long>(k) + static_cast<long>(random.below(61)) - 30;
    alarms.push_back(std::move(a));
  }
  return alarms;
}

std::size_t streamLength(std::size_t held) { return held * 2 + 10 * kBatch; }

}  // namespace bench
