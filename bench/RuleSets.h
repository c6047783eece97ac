// The rule-set-shaped workload of vt_compare_clips: rules shaped like those
// `fmcorr_gen rules` writes (tools/fmcorr_gen/RuleMaker.cpp) rather than one
// root and child kind per rule. Alarm kinds are shared by many rules (of
// 1,000 rules, the noisy kind is named in 246, the next kinds in 157, 153,
// 80, ...), a priority-9 rule discards every alarm of the noisiest kind, a
// fifth of the rules bind three facts, and joins go by FDN nesting as well as
// by NE and FDN equality. 50 NEs: at 6,000 held, about 100 matches are built
// per inserted alarm, as in the million-alarm replay.
//
// Kinds fall in three roles, so that the set of firings and of removed alarms
// does not depend on the order in which the two engines fire matches of one
// run: the noisy kind (discarded at once, before any other rule fires), root
// kinds (never removed by any rule) and consequence kinds (removed by masking
// and discard rules, each of which removes exactly one consequence). After
// every run, a consequence is removed exactly when some rule matched it, by
// one firing, whichever rule that was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VtBench.h"
#include "Workload.h"
#include "vtengine/VtRuleEngine.h"

namespace bench::rulesets {

constexpr int kKinds = 60;            // kind 0 is the noisy one
constexpr int kRootKinds = 29;        // kinds 1..29: roots
constexpr int kChildKinds = 30;       // kinds 30..59: consequences
constexpr int kNetworkElements = 50;  // few, so that joins on NE find partners
constexpr int kBoards = 8;            // FDN: NE=n, NE=n.Board=b or NE=n.Board=b.Port=p
constexpr int kPorts = 8;

enum class Shape {
  Discard,        // 1 fact, removed (the noisy kind; or a consequence on one NE)
  MaskOnNe,       // 2 facts, equal NE, root earlier: the consequence removed
  MaskNested,     // 2 facts, nested FDNs (sometimes root earlier): the consequence removed
  MaskUnderPair,  // 3 facts: two roots on one NE, the consequence nested under the first's FDN
                  // and later: the consequence removed
  LevelWhenMet,   // 2 roots on one FDN: the first's level set, nothing removed
};

struct Rule {
  std::string name;
  Shape shape;
  int priority;
  std::vector<int> kinds;  // one per variable, in declaration order
  bool occurLess = false;  // MaskNested: also the root earlier
  std::string ne;          // Discard of a consequence: only on this NE
  int level = 0;           // LevelWhenMet
};

// `count` rules, always the same; the first is the discard of the noisy kind.
std::vector<Rule> makeRules(int count);

// The first `count` alarms of one fixed stream: 8 % of the noisy kind, the
// rest skewed towards the low kinds of each role.
std::vector<bench::Alarm> makeAlarms(std::size_t count);
std::size_t streamLength(std::size_t held);

std::string vtRuleText(const Rule& rule);
std::string clipsRuleText(const Rule& rule);

struct Result {
  bench::RunResult run;
  std::uint64_t matches = 0;  // matches (CLIPS: activations) built during the run
};

class VtRun {
 public:
  explicit VtRun(const std::vector<Rule>& rules);
  // As bench::VtBench::run.
  Result run(std::vector<std::unique_ptr<BenchAlarm>>& facts, std::size_t held);

 private:
  VtRuleEngine engine_;
};

class ClipsRun {
 public:
  explicit ClipsRun(const std::vector<Rule>& rules);
  ~ClipsRun();
  ClipsRun(const ClipsRun&) = delete;
  ClipsRun& operator=(const ClipsRun&) = delete;
  // As bench::ClipsBench::run; the activations are counted on the agenda
  // before each Run, outside the measured time.
  Result run(const std::vector<bench::Alarm>& alarms, std::size_t held);

  // Called by the rules' actions (rs-fired): one firing, removing `csn` when
  // it is not 0.
  void fired(long csn) {
    ++fired_;
    if (csn) {
      ++removed_;
      removedDigest_ += csnDigest(csn);
    }
  }

 private:
  void* env_;
  void* alarmTemplate_;
  std::uint64_t fired_ = 0;
  std::size_t removed_ = 0;
  std::uint64_t removedDigest_ = 0;
};

}  // namespace bench::rulesets
