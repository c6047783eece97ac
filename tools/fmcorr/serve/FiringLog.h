// What the engines did to each alarm that its record line tells: the rules
// that fired on it, and (as the reference server's discard listener hears
// it) whether settlement discarded it: a discarded alarm is never handed
// back. The listener of every engine's rule engine; the engines' task
// threads write it and the output reads it, each part under its lock.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "live/DiscardWatch.h"

namespace fmcorr {

class FiringLog : public fmlive::DiscardWatch {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override;

  // The rule IDs that fired on `csn`, each once in the order they first
  // fired, forgotten once taken (the alarm's records are being written).
  std::vector<long> takeRules(long csn);

 private:
  std::mutex mutex_;
  std::unordered_map<long, std::vector<long>> rulesByCsn_;
};

}  // namespace fmcorr
