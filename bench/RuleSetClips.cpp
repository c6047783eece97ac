// CLIPS's side of the rule-set-shaped workload. The rules are the same as
// our engine's: priority as salience, NE and FDN equality as a shared
// variable (hashed by CLIPS), FDN nesting as a call to a C function in a test. Nested
// FDNs of this workload always lie on one NE, so the nested rules share the
// NE variable too: CLIPS's best form, its join hashed before the test runs.
// A call that tallies the firing (and the alarm it retracts) stands in for
// the mask, the tag and the level, which leave nothing to see in CLIPS.
#include <chrono>
#include <stdexcept>

#include "ClipsFacts.h"
#include "RuleSets.h"

namespace bench::rulesets {

namespace {

const char* kTemplate =
    "(deftemplate alarm"
    " (slot csn (type INTEGER)) (slot groupid (type INTEGER)) (slot almid (type INTEGER))"
    " (slot nefdn (type STRING)) (slot fdn (type STRING)) (slot occur (type INTEGER))"
    " (slot tag (type INTEGER) (default 0)) (slot level (type INTEGER) (default 3)))";

// (rs-fired CSN): one firing, retracting the alarm CSN (0: none).
void rsFired(void* env) {
  static_cast<ClipsRun*>(GetEnvironmentContext(env))->fired(static_cast<long>(EnvRtnLong(env, 1)));
}

// (fdn-nested FDN FDN): one lies strictly under the other.
int fdnNestedCall(void* env) { return fdnNested(EnvRtnLexeme(env, 1), EnvRtnLexeme(env, 2)) ? 1 : 0; }

std::string kindSlots(int kind) {
  return "(groupid " + std::to_string(1 + kind % 4) + ") (almid " + std::to_string(2000 + kind) + ")";
}

}  // namespace

std::string clipsRuleText(const Rule& rule) {
  const std::vector<int>& k = rule.kinds;
  std::string text =
      "(defrule " + rule.name + " (declare (salience " + std::to_string(rule.priority) + "))\n";
  std::string removed = "0", retract;
  switch (rule.shape) {
    case Shape::Discard:
      text += "  ?a <- (alarm (csn ?ca) " + kindSlots(k[0]) +
              (rule.ne.empty() ? std::string() : " (nefdn \"" + rule.ne + "\")") + ")\n";
      removed = "?ca";
      retract = "?a";
      break;
    case Shape::MaskOnNe:
      text += "  (alarm " + kindSlots(k[0]) + " (nefdn ?n) (occur ?ta))\n  ?b <- (alarm (csn ?cb) " +
              kindSlots(k[1]) + " (nefdn ?n) (occur ?tb&:(< ?ta ?tb)))\n";
      removed = "?cb";
      retract = "?b";
      break;
    case Shape::MaskNested:
      text += "  (alarm " + kindSlots(k[0]) +
              " (nefdn ?n) (fdn ?fa) (occur ?ta))\n  ?b <- (alarm (csn ?cb) " + kindSlots(k[1]) +
              " (nefdn ?n) (fdn ?fb&:(fdn-nested ?fa ?fb)) (occur ?tb" +
              (rule.occurLess ? "&:(< ?ta ?tb)" : "") + "))\n";
      removed = "?cb";
      retract = "?b";
      break;
    case Shape::MaskUnderPair:
      text += "  (alarm " + kindSlots(k[0]) + " (nefdn ?n) (fdn ?fa) (occur ?ta))\n  (alarm " +
              kindSlots(k[1]) + " (nefdn ?n))\n  ?c <- (alarm (csn ?cc) " + kindSlots(k[2]) +
              " (nefdn ?n) (fdn ?fc&:(fdn-nested ?fa ?fc)) (occur ?tc&:(< ?ta ?tc)))\n";
      removed = "?cc";
      retract = "?c";
      break;
    case Shape::LevelWhenMet:
      text += "  (alarm " + kindSlots(k[0]) + " (fdn ?f))\n  (alarm " + kindSlots(k[1]) + " (fdn ?f))\n";
      break;
  }
  text += "  =>\n  (rs-fired " + removed + ")";
  if (!retract.empty()) text += "\n  (retract " + retract + ")";
  return text + ")";
}

ClipsRun::ClipsRun(const std::vector<Rule>& rules) : env_(CreateEnvironment()) {
  if (!env_) throw std::runtime_error("CLIPS could not create an environment");
  SetEnvironmentContext(env_, this);
  // CLIPS calls every function through a pointer of its generic type.
  EnvDefineFunction2(env_, "rs-fired", 'v',
                     reinterpret_cast<int (*)(void*)>(reinterpret_cast<void (*)()>(rsFired)), "rsFired",
                     "11i");
  EnvDefineFunction2(env_, "fdn-nested", 'b', fdnNestedCall, "fdnNestedCall", "22s");
  if (!EnvBuild(env_, kTemplate)) {
    DestroyEnvironment(env_);
    throw std::runtime_error("CLIPS refused the alarm template");
  }
  alarmTemplate_ = EnvFindDeftemplate(env_, "alarm");
  for (const Rule& r : rules) {
    const std::string text = clipsRuleText(r);
    if (!EnvBuild(env_, text.c_str())) {
      DestroyEnvironment(env_);
      throw std::runtime_error("CLIPS refused rule:\n" + text);
    }
  }
}

ClipsRun::~ClipsRun() { DestroyEnvironment(env_); }

Result ClipsRun::run(const std::vector<bench::Alarm>& alarms, std::size_t held) {
  const std::uint64_t firedBefore = fired_;
  const std::size_t removedBefore = removed_;
  const std::uint64_t digestBefore = removedDigest_;
  Result r;
  std::size_t next = 0;
  std::chrono::steady_clock::duration measured{};
  while (next - (removed_ - removedBefore) < held) {
    if (next + kBatch > alarms.size())
      throw std::runtime_error("the alarm stream ran out before the run held enough");
    auto start = std::chrono::steady_clock::now();
    for (std::size_t end = next + kBatch; next < end; ++next) {
      assertAlarm(env_, alarmTemplate_, alarms[next]);
    }
    measured += std::chrono::steady_clock::now() - start;
    // Actions only retract, so every activation of the run is on the agenda
    // now, before the Run that fires or drops it.
    for (void* act = EnvGetNextActivation(env_, nullptr); act; act = EnvGetNextActivation(env_, act))
      ++r.matches;
    start = std::chrono::steady_clock::now();
    EnvRun(env_, -1);
    measured += std::chrono::steady_clock::now() - start;
  }
  r.run.seconds = std::chrono::duration<double>(measured).count();
  r.run.inserted = next;
  r.run.held = next - (removed_ - removedBefore);
  r.run.fired = fired_ - firedBefore;
  r.run.removedDigest = removedDigest_ - digestBefore;
  return r;
}

}  // namespace bench::rulesets
