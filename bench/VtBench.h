// Our engine on the benchmark workload: the alarm fact class as the product
// describes it to the engine, the rules in the product's generated shape, and
// the measured insert-and-shoot loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Workload.h"
#include "vtengine/VtRuleEngine.h"

namespace bench {

// Whether one FDN lies strictly under the other, component by component
// ("NE=1.Board=2" under "NE=1").
bool fdnNested(const std::string& a, const std::string& b);

// The alarm fact of both workloads.
struct BenchAlarm {
  long lCsn = 0;
  long GroupID = 0;
  long AlmId = 0;
  std::string NEFDN;
  std::string FDN;
  long lOccurUtc = 0;
  char Tag = 0;
  char AlmLevel = 3;

  bool MatchNEFDN(const std::string& ne) const { return NEFDN == ne; }
  bool MatchFDN(const std::string& fdn) const { return FDN == fdn; }
  bool NestedFDN(const std::string& fdn) const { return fdnNested(FDN, fdn); }
  // strict != 0: strictly earlier than t.
  bool OccurTimeLess(long strict, long t) const { return strict ? lOccurUtc < t : lOccurUtc <= t; }
  // Each adds the alarm a firing removes (the child, or this one) to a
  // digest of the removed alarms, a tally kept apart from the engine's own.
  bool MaskAlm(BenchAlarm& child);
  bool Discard();
  static std::uint64_t removedDigest;
};

// An engine ready for either workload's rules: the fact class registered, the
// benchmark configuration read, a clock that stands still (no fact ages
// during a run). Throws std::runtime_error when the engine refuses.
void prepareEngine(VtRuleEngine& engine);

// The rule text our engine is given for one rule.
std::string vtRuleText(const RuleShape& rule);

// Fact objects for `alarms`, built before the measured loop as the host does.
std::vector<std::unique_ptr<BenchAlarm>> makeFacts(const std::vector<Alarm>& alarms);

// The measured part of a run of either workload: alarms in batches of kBatch,
// a Shoot after each, until the engine holds `held`; the engine owns each fact
// once inserted. Fills every figure of `r`.
void insertUntilHeld(VtRuleEngine& engine, std::vector<std::unique_ptr<BenchAlarm>>& facts, std::size_t held,
                     RunResult& r);

class VtBench {
 public:
  // An engine with the benchmark configuration and `rules` registered; throws
  // std::runtime_error when the engine refuses either.
  explicit VtBench(const std::vector<RuleShape>& rules);

  // Inserts facts from the front, a batch at a time with a Shoot after each,
  // until the engine holds at least `held`. Inserted facts become the engine's
  // (their pointers are released); throws when the facts run out first.
  RunResult run(std::vector<std::unique_ptr<BenchAlarm>>& facts, std::size_t held);

 private:
  VtRuleEngine engine_;
};

}  // namespace bench
