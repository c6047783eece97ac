// What the engines did to each alarm that its record line tells: the rules
// that fired on it, and whether settlement discarded it (a discarded alarm
// is never handed back, so this is the only place it is heard of). Set as
// the listener of every engine's rule engine; the engines' task threads
// write it and the output reads it, under one lock.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vtengine/VtListener.h"

namespace fmcorr {

class FiringLog : public vt::Listener {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override;
  void onRetire(void* fact, const std::string& className, vt::RetireReason reason) override;

  // The rule IDs that fired on `csn`, each once in the order they first
  // fired, forgotten once taken (the alarm's records are being written).
  std::vector<long> takeRules(long csn);
  // The CSNs discarded since the last call.
  std::vector<long> takeDiscarded();

 private:
  std::mutex mutex_;
  std::unordered_map<long, std::vector<long>> rulesByCsn_;
  std::vector<long> discarded_;
};

}  // namespace fmcorr
