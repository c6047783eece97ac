// What the engines do to each alarm, as the replay's results and summary
// tell it: the rules that fired on it, the rule that masked it under each
// root, its level changed, its retirement and discarding. Every engine of the
// replay reports here, all on the replay's one thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vtengine/VtListener.h"

namespace Korvufm {
class CCorrelateObjectVt;
}

namespace fmcorr {

class ExplainRecorder;

class EngineWatch : public vt::Listener {
 public:
  void onInsert(void* fact, const std::string& className) override;
  void onFire(const std::string& rule, const std::vector<void*>& facts) override;
  // Settlement follows: a fact tagged 2 is discarded there, never handed back.
  void onRetire(void* fact, const std::string& className, vt::RetireReason reason) override;
  // Looks at what the last firing's actions did; called at the next firing
  // or retirement, and by the replay once the engines' step is over.
  void settleFiring();

  // The rule ID of a rule-engine rule name ("tesk_adv_cor_1001": 1001).
  static long ruleIdOf(const std::string& ruleName);

  std::map<long, long> firings;  // rule ID -> firings
  // Rule IDs, each once, in the order they first fired, of the alarms not yet retired.
  std::unordered_map<long, std::vector<long>> rulesByCsn;
  // (root CSN, masked CSN) -> the rule that masked it under that root.
  std::map<std::pair<long, long>, long> maskedBy;
  // Shown every insertion, firing and retirement when alarms are to be explained.
  ExplainRecorder* explain = nullptr;
  long levelChanges = 0;        // alarms handed back with another level than they came with
  std::vector<long> retired;    // since the last collection
  std::vector<long> discarded;  // since the last collection

 private:
  struct Before {
    Korvufm::CCorrelateObjectVt* fact;
    std::vector<long> roots;  // the roots that had masked it before the firing (mostly none)
  };
  long firingRule_ = 0;
  std::vector<Before> firing_;  // the facts of the firing whose actions are running
};

}  // namespace fmcorr
