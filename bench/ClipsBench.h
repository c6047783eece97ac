// CLIPS 6.30 on the benchmark workload, driven through its C API: the same
// rules written as CLIPS defrules, the same alarms asserted slot by slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Workload.h"

namespace bench {

enum class ClipsForm {
  Join,  // the NE equality as a shared variable, which CLIPS hashes
  Test,  // the NE equality as a (test (eq ...)) CE
};

// The defrule CLIPS is given for one rule.
std::string clipsRuleText(const RuleShape& rule, ClipsForm form);

class ClipsBench {
 public:
  // An environment with the alarm template and `rules` built; throws
  // std::runtime_error when CLIPS refuses a construct.
  ClipsBench(const std::vector<RuleShape>& rules, ClipsForm form);
  // CLIPS keeps a pointer to this object for the rules' actions.
  ClipsBench(const ClipsBench&) = delete;
  ClipsBench& operator=(const ClipsBench&) = delete;

  // Asserts alarms from the front, a batch at a time with a Run after each,
  // until CLIPS holds at least `held`; throws when the alarms run out first.
  RunResult run(const std::vector<Alarm>& alarms, std::size_t held);

  // Bytes CLIPS holds, in use or kept in its pools, by its own count.
  long memoryUsed() const;

  // Called by the rules' actions: one firing that retracts the alarm `csn`
  // (once for each alarm it retracts; `first` on the first call of a firing).
  void removed(long csn, bool first) {
    fired_ += first ? 1 : 0;
    ++removed_;
    removedDigest_ += csnDigest(csn);
  }

 private:
  struct EnvDeleter {
    void operator()(void* env) const;
  };
  std::unique_ptr<void, EnvDeleter> owner_;
  void* env_;
  void* alarmTemplate_;
  std::uint64_t fired_ = 0;
  std::size_t removed_ = 0;
  std::uint64_t removedDigest_ = 0;
};

}  // namespace bench
