// The listener that hears of discarded alarms.
#include "live/DiscardWatch.h"

#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/correlate_object_vt.h"
#include "vtengine/VtRuleEngine.h"

using namespace Korvufm;

namespace fmlive {

// Registers one listener with the rule engines of all correlation engines and gathers the log IDs
// of alarms whose objects retire with Tag 2, until take() fetches them.
void DiscardWatch::listenToEngines(long engineCount) {
  for (long id = 0; id < engineCount; ++id)
    dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id))->ruleEngine()->setListener(this);
}

void DiscardWatch::onRetire(void* fact, const std::string&, vt::RetireReason) {
  const auto* object = static_cast<const CCorrelateObjectVt*>(fact);
  if (!object || !object->ptrAlarm || object->Tag != 2) return;  // Tag 2: settlement discards it
  // Guards discarded_ between the callback and take().
  std::lock_guard<std::mutex> lock(mutex_);
  discarded_.push_back(object->ptrAlarm->getLogId());
}

std::vector<long> DiscardWatch::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Moving the list out leaves it empty, so each ID is handed over once.
  return std::move(discarded_);
}

}  // namespace fmlive
