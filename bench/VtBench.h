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
  // strict != 0: strictly earlier than t.
  bool OccurTimeLess(long strict, long t) const { return strict ? lOccurUtc < t : lOccurUtc <= t; }
  // Adds the child to a digest of the masked alarms, a tally kept apart from
  // the engine's own.
  bool MaskAlm(BenchAlarm& child);
  static std::uint64_t maskedDigest;
};

// The rule text our engine is given for one rule.
std::string vtRuleText(const RuleShape& rule);

// Fact objects for `alarms`, built before the measured loop as the host does.
std::vector<std::unique_ptr<BenchAlarm>> makeFacts(const std::vector<Alarm>& alarms);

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
