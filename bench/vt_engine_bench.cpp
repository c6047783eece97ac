// Google Benchmark of our engine: InsertElement + Shoot per fact on the
// benchmark workload, at 1,000 / 6,000 / 20,000 facts held x 100 / 1,000
// rules, and on the rule-set-shaped workload at 1,000 held x 1,000 / 10,000
// rules, where ten times the rules name the same 60 kinds. Each iteration is
// one run on a fresh engine; only the run is timed (setting up the engine and
// the fact objects is not), and items are facts.
#include <benchmark/benchmark.h>

#include "RuleSets.h"
#include "VtBench.h"
#include "Workload.h"

namespace {

void BM_InsertAndShoot(benchmark::State& state) {
  const auto held = static_cast<std::size_t>(state.range(0));
  const auto rules = bench::makeRules(static_cast<int>(state.range(1)));
  const auto alarms = bench::makeAlarms(bench::streamLength(held));
  std::int64_t facts = 0;
  bench::RunResult last;
  for (auto _ : state) {
    bench::VtBench engine(rules);
    auto objects = bench::makeFacts(alarms);
    last = engine.run(objects, held);
    state.SetIterationTime(last.seconds);
    facts += static_cast<std::int64_t>(last.inserted);
  }
  state.SetItemsProcessed(facts);
  state.counters["inserted"] = static_cast<double>(last.inserted);
  state.counters["fired"] = static_cast<double>(last.fired);
}

BENCHMARK(BM_InsertAndShoot)
    ->ArgNames({"held", "rules"})
    ->ArgsProduct({{1000, 6000, 20000}, {100, 1000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RuleSetsInsertAndShoot(benchmark::State& state) {
  namespace rs = bench::rulesets;
  const auto held = static_cast<std::size_t>(state.range(0));
  const auto rules = rs::makeRules(static_cast<int>(state.range(1)));
  const auto alarms = rs::makeAlarms(rs::streamLength(held));
  std::int64_t facts = 0;
  rs::Result last;
  for (auto _ : state) {
    rs::VtRun engine(rules);
    auto objects = bench::makeFacts(alarms);
    last = engine.run(objects, held);
    state.SetIterationTime(last.run.seconds);
    facts += static_cast<std::int64_t>(last.run.inserted);
  }
  state.SetItemsProcessed(facts);
  state.counters["fired"] = static_cast<double>(last.run.fired);
  state.counters["matches"] = static_cast<double>(last.matches);
}

BENCHMARK(BM_RuleSetsInsertAndShoot)
    ->ArgNames({"held", "rules"})
    ->ArgsProduct({{1000}, {1000, 10000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
