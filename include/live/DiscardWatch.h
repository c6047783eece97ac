// Hears of the alarms settlement discards: they never come back through the
// output queue (unless the persistence settings keep them), so a live server
// learns of them as a listener of each engine's rule engine.
//
// Threads: listenToEngines from the owner while no engine task runs, before
// the first alarm; onRetire is called on each engine's task thread (or the
// thread that steps it); take() from any thread, usually the one that
// collects the results. The watch must outlive the engines' use of it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "vtengine/VtListener.h"

namespace fmlive {

class DiscardWatch : public vt::Listener {
 public:
  // Becomes the listener of engines 0..engineCount-1 (each must have started).
  void listenToEngines(long engineCount);

  void onRetire(void* fact, const std::string& className, vt::RetireReason reason) override;

  // The CSNs of the alarms discarded since the last call, in the order heard.
  std::vector<long> take();

 private:
  std::mutex mutex_;
  std::vector<long> discarded_;
};

}  // namespace fmlive
