// Google Benchmark of our engine: InsertElement + Shoot per fact on the
// benchmark workload, at 1,000 / 6,000 / 20,000 facts held x 100 / 1,000
// rules. Each iteration is one run on a fresh engine; only the run is timed
// (setting up the engine and the fact objects is not), and items are facts.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
