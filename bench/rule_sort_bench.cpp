// Google Benchmark of CRuleEngineMgr::sortRules, the grouping order a rule
// file is placed in. The rules are shaped as fmcorr_gen writes them: half pair
// kinds of the example network (a few kinds, so one large group that chains
// through them), half pair kinds drawn from 1,000 synthetic ones. Items are rules.
#include <benchmark/benchmark.h>

#include <list>
#include <random>
#include <string>

#include "fm/rule_engine_mgr.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace {

using Korvufm::CorrelateRule_t;

std::string object(int id, long group, long alarm) {
  return "<object id=\"" + std::to_string(id) + "\" group=\"" + std::to_string(group) + "\" alarm=\"" +
         std::to_string(alarm) + "\"/>";
}

std::list<CorrelateRule_t> ruleSet(long count) {
  static const long kNetwork[][2] = {{100, 110}, {100, 200}, {120, 200}, {300, 310}, {410, 400}};
  std::mt19937 random(11);
  std::list<CorrelateRule_t> rules;
  for (long id = 1; id <= count; ++id) {
    long group = 1, root, child;
    if (random() % 2 == 0) {
      const auto& pair = kNetwork[random() % 5];
      root = pair[0];
      child = pair[1];
    } else {
      group = 9;
      root = 1000 + static_cast<long>(random() % 1000);
      child = 1000 + static_cast<long>(random() % 999);
      if (child >= root) ++child;
    }
    CorrelateRule_t rule;
    rule.ruleId = Korvufm::CorRuleID_t(id);
    rule.period = 60;
    rule.ruleDefine = "<rule id=\"" + std::to_string(id) + "\" period=\"60\">" + object(1, group, root) +
                      object(2, group, child) + "<action type=\"mask\" object=\"2\"/></rule>";
    rules.push_back(rule);
  }
  return rules;
}

// Arguments: rules, engines.
void BM_SortRules(benchmark::State& state) {
  Korvufm::TraceClient::Instance()->setOutputNone();
  Korvufm::TraceClient::Instance()->setLevel(9);
  Korvufm::CRuleEngineMgr::Destroy();
  Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(state.range(1));
  Korvufm::CRuleEngineMgr* manager = Korvufm::CRuleEngineMgr::Instance();
  const std::list<CorrelateRule_t> given = ruleSet(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::list<CorrelateRule_t> rules = given;
    state.ResumeTiming();
    manager->sortRules(rules);
    benchmark::DoNotOptimize(rules.front().ruleId);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Korvufm::CRuleEngineMgr::Destroy();
}

BENCHMARK(BM_SortRules)->Args({1000, 5})->Args({6000, 5})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
