// The benchmark workload, shared by our engine and CLIPS so that both see the
// same rules and the same alarms: 200 alarm kinds on 1,000 network elements,
// rules that mask a consequence alarm under an earlier root alarm of the same
// NE, alarms inserted in batches with a run after each batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr int kKinds = 200;            // alarm kinds (group id, alarm id)
constexpr int kRootKinds = 80;         // kinds 0..79 are roots
constexpr int kPairChildKinds = 100;   // kinds 80..179: consequences of 2-fact rules
constexpr int kTripleChildPairs = 10;  // kinds 180..199: 10 disjoint pairs, consequences of 3-fact rules
constexpr int kNetworkElements = 1000;
constexpr std::size_t kBatch = 100;        // alarms inserted between two runs
constexpr long kLifetimeSeconds = 864000;  // no fact retires during a run
constexpr long kBaseUtc = 1700000000;

struct AlarmKind {
  long groupId;
  long almId;
};
AlarmKind alarmKind(int kind);

struct Alarm {
  long csn;
  long groupId;
  long almId;
  std::string nefdn;
  std::string fdn;
  long occur;  // UTC seconds
};

// A rule masks each child kind under the root kind on the same NE when the
// root occurred earlier. One child: a 2-fact rule; two: a 3-fact rule.
struct RuleShape {
  std::string name;
  int root;
  std::vector<int> children;
};

// `count` distinct rules, 90 % of 2 facts and 10 % of 3, always the same.
std::vector<RuleShape> makeRules(int count);

// The first `count` alarms of one fixed stream, uniform over kinds and NEs,
// occurring at base + index +- 30 s.
std::vector<Alarm> makeAlarms(std::size_t count);

// How many alarms a run that must end holding `held` facts may need: some are
// removed by the rules, so the stream is longer than what is held.
std::size_t streamLength(std::size_t held);

// One alarm's share of a digest of the alarms a run removed: summed, so
// that the order of removal does not matter, and mixed, so that two
// different sets hardly ever give the same sum.
std::uint64_t csnDigest(long csn);

// What one measured run did.
struct RunResult {
  std::size_t inserted = 0;         // alarms put in during the run
  std::size_t held = 0;             // alarms held at its end
  std::uint64_t fired = 0;          // rule firings
  std::uint64_t removedDigest = 0;  // sum of csnDigest over the removed alarms
  double seconds = 0;               // insertion and runs, nothing else
};

}  // namespace bench
