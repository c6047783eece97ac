// Our engine's side of the benchmark.
#include "VtBench.h"

#include <stdexcept>

#include "vtengine/VtClass.h"

namespace bench {

namespace {

const char* kClassName = "BenchAlarm";

void registerClass() {
  static const bool done = [] {
    using A = BenchAlarm;
    return vt::ClassBuilder<A>(kClassName)
        .field<&A::lCsn>("lCsn")
        .field<&A::GroupID>("GroupID")
        .field<&A::AlmId>("AlmId")
        .field<&A::NEFDN>("NEFDN")
        .field<&A::FDN>("FDN")
        .field<&A::lOccurUtc>("lOccurUtc")
        .writableField<&A::Tag>("Tag")
        .writableField<&A::AlmLevel>("AlmLevel")
        .method<&A::MatchNEFDN>("MatchNEFDN")
        .equality("MatchNEFDN", "NEFDN")
        .method<&A::OccurTimeLess>("OccurTimeLess")
        .method<&A::MaskAlm>("MaskAlm")
        .fixedWhileHeld({"MatchNEFDN", "OccurTimeLess"})
        .registerClass();
  }();
  if (!done) throw std::runtime_error("fact class BenchAlarm could not be registered");
}

std::string kindTests(char var, int kind) {
  const AlarmKind k = alarmKind(kind);
  return std::string(1, var) + ".GroupID == " + std::to_string(k.groupId) + ";\n" + var +
         ".AlmId == " + std::to_string(k.almId) + ";\n";
}

}  // namespace

std::uint64_t BenchAlarm::maskedDigest = 0;

bool BenchAlarm::MaskAlm(BenchAlarm& child) {
  maskedDigest += csnDigest(child.lCsn);
  return true;
}

std::string vtRuleText(const RuleShape& rule) {
  std::string decls = "CCorrelateObject a;\n", tests = kindTests('a', rule.root), apply, removes;
  char var = 'b';
  for (int child : rule.children) {
    const std::string v(1, var);
    decls += "CCorrelateObject " + v + ";\n";
    tests += kindTests(var, child);
    tests += "a.MatchNEFDN(" + v + ".NEFDN) != 0;\na.OccurTimeLess(1," + v + ".lOccurUtc) != 0;\n";
    apply += "a.MaskAlm(" + v + ");\n" + v + ".Tag = 1;\n";
    removes += "REMOVE " + v + ";\n";
    ++var;
  }
  return "RULE " + rule.name + "\n{\nPRIORITY = 5;\n" + decls + "FACT\n{\n" + tests +
         "}\nACT\n{\nAPPLY\n{\n" + apply + "}\n" + removes + "}\n}\n";
}

std::vector<std::unique_ptr<BenchAlarm>> makeFacts(const std::vector<Alarm>& alarms) {
  return factsOf<BenchAlarm>(alarms);
}

VtBench::VtBench(const std::vector<RuleShape>& rules) {
  registerClass();
  // A clock that stands still: no fact ages during a run.
  engine_.setClock(std::make_shared<vt::ManualClock>(kBaseUtc * 1000));
  if (engine_.init("", VT_BENCH_CONF) != 0) throw std::runtime_error(engine_.lastError().toString());
  for (const RuleShape& r : rules) {
    if (engine_.RegisterRule(vtRuleText(r).c_str(), VT_RULE_TYPE_NORMAL) != 0) {
      throw std::runtime_error(engine_.lastError().toString());
    }
  }
}

RunResult VtBench::run(std::vector<std::unique_ptr<BenchAlarm>>& facts, std::size_t held) {
  const std::uint64_t digestBefore = BenchAlarm::maskedDigest;
  RunResult r;
  insertUntilHeld(engine_, kClassName, facts, held, r);
  r.removedDigest = BenchAlarm::maskedDigest - digestBefore;
  return r;
}

}  // namespace bench
