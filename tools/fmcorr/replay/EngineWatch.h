// What the engines do to each alarm, heard as their listener and told to the
// replay's observers: the rules that fired on it, the rule that masked it
// under each root, its level changed, its insertion and retirement. It keeps
// what the replay's collection asks for: each alarm's rules until it
// retires, and the alarms retired and discarded since the last collection.
// Every engine of the replay reports here, all on the replay's correlation
// thread, which tells the observers there at once and logs what the others
// hear (ReplayObservers).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "host/AlmRecord.h"
#include "replay/ReplayObserver.h"
#include "vtengine/VtListener.h"

namespace Korvufm {
class CCorrelateObjectVt;
}

namespace fmcorr {

class EngineWatch : public vt::Listener {
 public:
  // `observers` must outlive the watch, or be cut off first by stopTelling.
  explicit EngineWatch(ReplayObserver& observers) : observers_(&observers) {}

  void onInsert(void* fact, const std::string& className) override;
  void onFire(const std::string& rule, const std::vector<void*>& facts) override;
  // Settlement follows: a fact tagged 2 is discarded there, never handed back.
  void onRetire(void* fact, const std::string& className, vt::RetireReason reason) override;
  // Looks at what the last firing's actions did; called at the next firing
  // or retirement, and by the replay once the engines' step is over.
  void settleFiring();
  // The engines' last words (as they are destroyed) are for no observer.
  void stopTelling() { observers_ = &nobody_; }

  // Rule IDs, each once, in the order they first fired on `csn`, while it has not retired.
  const std::vector<long>& rulesOf(long csn) const;
  // Since the last collection.
  const std::vector<long>& retired() const { return retired_; }
  const std::vector<long>& discarded() const { return discarded_; }
  // The retired alarms are settled and written: their firings are kept no longer.
  void forgetRetired();

  // The rule ID of a rule-engine rule name ("tesk_adv_cor_1001": 1001).
  static long ruleIdOf(const std::string& ruleName);
  // The kinds that pass an engine without becoming facts (as processAlarms has them).
  static bool bypassesCorrelation(const Korvufm::AlmRecord_t& alarm);

 private:
  struct Before {
    Korvufm::CCorrelateObjectVt* fact;
    std::vector<long> roots;  // the roots that had masked it before the firing (mostly none)
  };
  ReplayObserver* observers_;
  ReplayObserver nobody_;
  std::unordered_map<long, std::vector<long>> rulesByCsn_;
  std::vector<long> retired_;
  std::vector<long> discarded_;
  long firingRule_ = 0;
  std::vector<Before> firing_;  // the facts of the firing whose actions are running
};

}  // namespace fmcorr
