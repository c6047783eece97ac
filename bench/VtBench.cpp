// Our engine's side of the benchmark.
#include "VtBench.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "vtengine/VtClass.h"

namespace bench {

namespace {

const char* kClassName = "BenchAlarm";

// Nested FDNs share their first component, as in the product's class.
std::int64_t fdnRootKey(const BenchAlarm& fact) {
  const std::string_view fdn = fact.FDN;
  // Without a dot, find returns npos and substr keeps the whole string, so "NE=5" and
  // "NE=5.Board=2" both give the key of "NE=5". An equal key is necessary for nesting but does not
  // prove it: two boards of one NE share it too.
  return static_cast<std::int64_t>(std::hash<std::string_view>{}(fdn.substr(0, fdn.find('.'))));
}

void registerClass() {
  // The static initialiser runs once per process, however many engines are prepared. A false
  // result is kept, so later calls throw as well.
  static const bool done = [] {
    using A = BenchAlarm;
    // Tag and AlmLevel are writable because rule actions assign them. The four tests listed as
    // fixed read only NEFDN, FDN and lOccurUtc, which no generated rule changes; a rule that wrote
    // one of these would break that promise.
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
        .method<&A::MatchFDN>("MatchFDN")
        .equality("MatchFDN", "FDN")
        .method<&A::NestedFDN>("NestedFDN")
        .sameKeyWhen<&fdnRootKey>("NestedFDN", "FDN")
        .method<&A::OccurTimeLess>("OccurTimeLess")
        .method<&A::MaskAlm>("MaskAlm")
        .method<&A::Discard>("Discard")
        .fixedWhileHeld({"MatchNEFDN", "MatchFDN", "NestedFDN", "OccurTimeLess"})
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

bool fdnNested(const std::string& a, const std::string& b) {
  // Ordering by length makes the test symmetric, so callers need not know which FDN is the outer
  // one.
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  // The size check rejects equal FDNs and keeps the index in range. The dot check stops "NE=1"
  // from counting as the parent of "NE=10".
  return shorter.size() < longer.size() && longer[shorter.size()] == '.' &&
         longer.compare(0, shorter.size(), shorter) == 0;
}

// One sum shared by every engine in the process and not reset between runs; insertUntilHeld takes
// differences, so runs must not overlap.
std::uint64_t BenchAlarm::removedDigest = 0;

bool BenchAlarm::MaskAlm(BenchAlarm& child) {
  // Only tallies: the removal itself is the REMOVE in the rule text. Each masked variable needs
  // both, or the digest no longer describes what was removed.
  removedDigest += csnDigest(child.lCsn);
  return true;
}

bool BenchAlarm::Discard() {
  removedDigest += csnDigest(lCsn);
  return true;
}

void prepareEngine(VtRuleEngine& engine) {
  registerClass();
  engine.setClock(std::make_shared<vt::ManualClock>(kBaseUtc * 1000));
  if (engine.init("", VT_BENCH_CONF) != 0) throw std::runtime_error(engine.lastError().toString());
}

std::string vtRuleText(const RuleShape& rule) {
  std::string decls = "CCorrelateObject a;\n", tests = kindTests('a', rule.root), apply, removes;
  // The root is a and the children are b, c and so on, each tested against a but not against each
  // other. Children {180, 181} give a 3-fact rule whose single firing masks and removes both.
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
  std::vector<std::unique_ptr<BenchAlarm>> facts;
  facts.reserve(alarms.size());
  for (const Alarm& a : alarms) {
    // Tag and AlmLevel keep their defaults, 0 and 3.
    auto f = std::make_unique<BenchAlarm>();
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

void insertUntilHeld(VtRuleEngine& engine, std::vector<std::unique_ptr<BenchAlarm>>& facts, std::size_t held,
                     RunResult& r) {
  const vt::Stats before = engine.stats();
  const std::uint64_t digestBefore = BenchAlarm::removedDigest;
  std::size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  // The target is checked between batches, so a run may overshoot: if nothing is removed, a target
  // of 250 ends at 300. An engine already holding enough inserts nothing.
  while (static_cast<std::size_t>(engine.GetCurWMENum()) < held) {
    // Only full batches are inserted, so 250 facts serve for two. Counting starts at 0 on each
    // call, which means a vector whose facts were released by an earlier run cannot be passed
    // again.
    if (next + kBatch > facts.size())
      throw std::runtime_error("the alarm stream ran out before the run held enough");
    for (std::size_t end = next + kBatch; next < end; ++next) {
      if (engine.InsertElement(kClassName, facts[next].get(), kLifetimeSeconds) != 0) {
        throw std::runtime_error(engine.lastError().toString());
      }
      // Given up only after the insert succeeded; until then the vector still owns the fact and
      // frees it if the throw above is taken.
      facts[next].release();
    }
    engine.Shoot();
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const vt::Stats after = engine.stats();
  r.inserted = next;
  r.held = after.facts;
  r.fired = after.fired - before.fired;
  // Unsigned subtraction gives the right share even when the running sum has wrapped.
  r.removedDigest = BenchAlarm::removedDigest - digestBefore;
}

VtBench::VtBench(const std::vector<RuleShape>& rules) {
  prepareEngine(engine_);
  for (const RuleShape& r : rules) {
    if (engine_.RegisterRule(vtRuleText(r).c_str(), VT_RULE_TYPE_NORMAL) != 0) {
      throw std::runtime_error(engine_.lastError().toString());
    }
  }
}

RunResult VtBench::run(std::vector<std::unique_ptr<BenchAlarm>>& facts, std::size_t held) {
  RunResult r;
  // Facts left from an earlier call count towards `held`, so a second call with a higher target
  // only tops the engine up.
  insertUntilHeld(engine_, facts, held, r);
  return r;
}

}  // namespace bench
