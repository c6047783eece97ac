// CLIPS's side of the benchmark. Tagging a fact that the same action retracts
// leaves nothing to see in CLIPS, so a call that tallies the retracted alarms
// stands in for the mask and the tag.
#include "ClipsBench.h"

#include <chrono>
#include <stdexcept>

#include "ClipsFacts.h"

namespace bench {

namespace {

// Turns each RuleShape into a defrule, loads it into a CLIPS environment and times the asserting
// and running of alarms until enough remain. Fired rules report through vt-fired, which finds the
// ClipsBench by the environment's context and calls removed; run reads those tallies to know how
// many alarms are left. The constructor defines vt-fired and the template before the rules, since
// CLIPS refuses a defrule that names an unknown function.
const char* kTemplate =
    "(deftemplate alarm"
    " (slot csn (type INTEGER)) (slot groupid (type INTEGER)) (slot almid (type INTEGER))"
    " (slot nefdn (type STRING)) (slot fdn (type STRING)) (slot occur (type INTEGER))"
    " (slot tag (type INTEGER) (default 0)) (slot level (type INTEGER) (default 3)))";

// (vt-fired CSN...): the rule fired and retracts the alarms of these CSNs.
void vtFired(void* env) {
  auto* self = static_cast<ClipsBench*>(GetEnvironmentContext(env));
  const int n = EnvRtnArgCount(env);
  // CLIPS numbers arguments from 1. Three CSNs make three calls, but just the first passes true,
  // so the tallies grow by 1 firing and 3 removals.
  for (int k = 1; k <= n; ++k) self->removed(static_cast<long>(EnvRtnLong(env, k)), k == 1);
}

std::string kindSlots(int kind) {
  const AlarmKind k = alarmKind(kind);
  return "(groupid " + std::to_string(k.groupId) + ") (almid " + std::to_string(k.almId) + ")";
}

}  // namespace

std::string clipsRuleText(const RuleShape& rule, ClipsForm form) {
  std::string text =
      "(defrule " + rule.name + "\n  (alarm " + kindSlots(rule.root) + " (nefdn ?n) (occur ?t))\n";
  std::string csns, retracts;
  char var = 'b';
  for (int child : rule.children) {
    const std::string v(1, var++);
    // In the Join form child b repeats the root's ?n, so the pattern itself demands the same NE;
    // in the Test form it binds its own ?nb, which the test line compares with ?n.
    const std::string ne = form == ClipsForm::Join ? "?n" : "?n" + v;
    text += "  ?" + v + " <- (alarm (csn ?c" + v + ") " + kindSlots(child) + " (nefdn " + ne + ") (occur ?t" +
            v + "&:(< ?t ?t" + v + ")))\n";
    if (form == ClipsForm::Test) text += "  (test (eq ?n " + ne + "))\n";
    csns += " ?c" + v;
    retracts += " ?" + v;
  }
  return text + "  =>\n  (vt-fired" + csns + ")\n  (retract" + retracts + "))";
}

void ClipsBench::EnvDeleter::operator()(void* env) const { DestroyEnvironment(env); }

// owner_ is declared before env_, so it is set first and env_ can copy its pointer. It also
// destroys the environment if the constructor throws later on.
ClipsBench::ClipsBench(const std::vector<RuleShape>& rules, ClipsForm form)
    : owner_(CreateEnvironment()), env_(owner_.get()) {
  if (!env_) throw std::runtime_error("CLIPS could not create an environment");
  SetEnvironmentContext(env_, this);
  // CLIPS calls a 'v' function through a pointer of its generic type.
  EnvDefineFunction2(env_, "vt-fired", 'v',
                     reinterpret_cast<int (*)(void*)>(reinterpret_cast<void (*)()>(vtFired)), "vtFired",
                     "1*i");
  if (!EnvBuild(env_, kTemplate)) throw std::runtime_error("CLIPS refused the alarm template");
  alarmTemplate_ = EnvFindDeftemplate(env_, "alarm");
  for (const RuleShape& r : rules) {
    const std::string text = clipsRuleText(r, form);
    if (!EnvBuild(env_, text.c_str())) throw std::runtime_error("CLIPS refused rule:\n" + text);
  }
}

long ClipsBench::memoryUsed() const { return EnvMemUsed(env_); }

RunResult ClipsBench::run(const std::vector<Alarm>& alarms, std::size_t held) {
  const std::uint64_t firedBefore = fired_;
  const std::size_t removedBefore = removed_;
  const std::uint64_t digestBefore = removedDigest_;
  RunResult r;
  std::size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  // Counts this run alone: 300 asserted and 40 removed since the start leave 260. Batches are
  // taken whole, so the run can end above `held`.
  while (next - (removed_ - removedBefore) < held) {
    if (next + kBatch > alarms.size())
      throw std::runtime_error("the alarm stream ran out before the run held enough");
    for (std::size_t end = next + kBatch; next < end; ++next) {
      assertAlarm(env_, alarmTemplate_, alarms[next]);
    }
    // -1 sets no limit on firings, so the agenda is worked off before the held count is tested
    // again.
    EnvRun(env_, -1);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.inserted = next;
  r.held = next - (removed_ - removedBefore);
  r.fired = fired_ - firedBefore;
  r.removedDigest = removedDigest_ - digestBefore;
  return r;
}

}  // namespace bench
