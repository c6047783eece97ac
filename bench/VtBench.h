// Our engine on the benchmark workload: the alarm fact class as the product
// describes it to the engine, the rules in the product's generated shape, and
// the measured insert-and-shoot loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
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

// The facts of an alarm stream, for either workload's fact class.
template <typename Fact>
std::vector<std::unique_ptr<Fact>> factsOf(const std::vector<Alarm>& alarms) {
  std::vector<std::unique_ptr<Fact>> facts;
  facts.reserve(alarms.size());
  for (const Alarm& a : alarms) {
    auto f = std::make_unique<Fact>();
    f->lCsn = a.csn;
    f->GroupID = a.groupId;
    f->AlmId = a.almId;
    f->NEFDN = a.nefdn;
    f->FDN = a.fdn;
    f->lOccurUtc = a.occur;
    facts.push_back(std::move(f));
  }
  return facts;
}

// The measured part of a run of either workload: alarms in batches of kBatch,
// a Shoot after each, until the engine holds `held`; the engine owns each fact
// once inserted. Fills seconds, inserted, held and fired of `r`.
template <typename Fact>
void insertUntilHeld(VtRuleEngine& engine, const char* className, std::vector<std::unique_ptr<Fact>>& facts,
                     std::size_t held, RunResult& r) {
  const vt::Stats before = engine.stats();
  std::size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  while (static_cast<std::size_t>(engine.GetCurWMENum()) < held) {
    if (next + kBatch > facts.size()) throw std::runtime_error("the alarm stream ran out before the run held enough");
    for (std::size_t end = next + kBatch; next < end; ++next) {
      if (engine.InsertElement(className, facts[next].get(), kLifetimeSeconds) != 0) {
        throw std::runtime_error(engine.lastError().toString());
      }
      facts[next].release();
    }
    engine.Shoot();
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const vt::Stats after = engine.stats();
  r.inserted = next;
  r.held = after.facts;
  r.fired = after.fired - before.fired;
}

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
