// Google Benchmark of the alarm cycle of one engine: processAlarms + NextTime
// per alarm, with 100 rules of the benchmark workload and about 6,000 facts
// held (facts live 55 s, a batch of 100 alarms arrives every second). Items
// are alarms; settlement and the output sink are part of what is timed.
#include <benchmark/benchmark.h>

#include <string>

#include "Workload.h"
#include "fm/correlate_engine_vt.h"
#include "host/CorrelateBuff.h"
#include "host/HostClock.h"
#include "host/HostEnv.h"
#include "host/Trace.h"

namespace {

using Korvufm::AlmHandle;
using Korvufm::AlmList;

// Lifetime of a fact in seconds. Rule periods, the records and the length of the warm-up all use
// it, so they change together.
constexpr long kPeriod = 55;

// Writes a rule whose root is `a` and whose children are `b`, `c` and so on, which leaves letters
// for 25 children. Each child must have the root's NEFDN and a strictly later time, so one from
// the same second does not match.
std::string ruleText(const bench::RuleShape& rule) {
  const bench::AlarmKind root = bench::alarmKind(rule.root);
  std::string decl = "CCorrelateObject a;\n";
  std::string tests =
      "a.GroupID == " + std::to_string(root.groupId) + ";\na.AlmId == " + std::to_string(root.almId) + ";\n";
  // Collected apart because the APPLY block with the tags precedes the REMOVE lines in the
  // finished text.
  std::string act, remove;
  char var = 'b';
  for (int child : rule.children) {
    const bench::AlarmKind kind = bench::alarmKind(child);
    const std::string v(1, var++);
    decl += "CCorrelateObject " + v + ";\n";
    tests += v + ".GroupID == " + std::to_string(kind.groupId) + ";\n" + v +
             ".AlmId == " + std::to_string(kind.almId) + ";\na.NEFDN == " + v + ".NEFDN;\na.lOccurUtc < " +
             v + ".lOccurUtc;\n";
    act += v + ".Tag = 1;\n";
    remove += "REMOVE " + v + ";\n";
  }
  return "RULE " + rule.name + "\n{\nPRIORITY = 0;\n" + decl + "FACT\n{\n" + tests + "}\nACT\n{\nAPPLY\n{\n" +
         act + "}\n" + remove + "}\n}\n";
}

AlmHandle toRecord(const bench::Alarm& a) {
  AlmHandle r = Korvufm::makeAlarm();
  r->lCsn = static_cast<std::int32_t>(a.csn);
  r->setGroupId(static_cast<std::int32_t>(a.groupId));
  r->lAlarmId = static_cast<std::int32_t>(a.almId);
  r->strNeFdn = a.nefdn;
  r->strFdn = a.fdn;
  r->setOccurUtcTime(static_cast<std::int32_t>(a.occur));
  r->setAckOperator(kPeriod);
  return r;
}

// Google Benchmark may call this several times with different iteration counts, so each call sets
// up the clock, sink, engine and rules and takes the engine down at the end.
void BM_ProcessAlarmsAndNextTime(benchmark::State& state) {
  Korvufm::TraceClient::Instance()->setOutputNone();
  Korvufm::TraceClient::Instance()->setLevel(9);
  Korvufm::setLocalStaticCfgPath(std::string(FMC_EXAMPLES_DIR) + "/config");
  // From here time moves by advanceSeconds, so how long facts live does not depend on the speed of
  // the machine.
  Korvufm::HostClock::instance().useManual(bench::kBaseUtc * 1000);
  std::size_t handedBack = 0;
  Korvufm::CCorrelateBuff::setOutSink([&](const AlmList& alarms) { handedBack += alarms.size(); });

  Korvufm::CCorrelateEngine* engine = Korvufm::CCorrelateEngine::Instance(0);
  for (const bench::RuleShape& rule : bench::makeRules(static_cast<int>(state.range(0)))) {
    if (engine->registerRule(ruleText(rule), VT_RULE_TYPE_NORMAL) != 0) {
      state.SkipWithError("a rule was refused");
      return;
    }
    engine->addRulePeriod(
        Korvufm::AlarmInfo_t(bench::alarmKind(rule.root).groupId, bench::alarmKind(rule.root).almId),
        kPeriod);
    for (int child : rule.children) {
      const bench::AlarmKind k = bench::alarmKind(child);
      engine->addRulePeriod(Korvufm::AlarmInfo_t(k.groupId, k.almId), kPeriod);
    }
  }
  const std::vector<bench::Alarm> stream = bench::makeAlarms(200'000);
  std::size_t next = 0;
  auto batch = [&] {
    AlmList alarms;
    // The index wraps, so the stream never runs out: 200,000 alarms last for 2,000 batches of 100.
    for (std::size_t k = 0; k < bench::kBatch; ++k)
      alarms.push_back(toRecord(stream[next++ % stream.size()]));
    return alarms;
  };
  // 60 rounds, five more than the lifetime, so the first facts have expired before timing starts.
  for (long s = 0; s < kPeriod + 5; ++s) {  // warm up to the steady state
    engine->processAlarms(batch());
    Korvufm::HostClock::instance().advanceSeconds(1);
    engine->NextTime(0);
  }
  std::int64_t alarms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Built while the timer is paused. This `next` hides the stream index of the same name, which
    // batch() still advances.
    AlmList next = batch();
    state.ResumeTiming();
    engine->processAlarms(next);
    // The clock moves before NextTime, so that the engine sees the new second.
    Korvufm::HostClock::instance().advanceSeconds(1);
    engine->NextTime(0);
    alarms += static_cast<std::int64_t>(bench::kBatch);
  }
  state.SetItemsProcessed(alarms);
  // Must be read before Destroy ends the engine.
  state.counters["held"] = engine->GetObjectCount();
  Korvufm::CCorrelateEngine::Destroy();
  // The sink refers to the local handedBack, so it is detached before that goes out of scope.
  Korvufm::CCorrelateBuff::setOutSink(nullptr);
}

// The argument is the rule count; the time shown is per iteration, that is per batch, not per
// alarm.
BENCHMARK(BM_ProcessAlarmsAndNextTime)->Arg(100)->ArgName("rules")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
