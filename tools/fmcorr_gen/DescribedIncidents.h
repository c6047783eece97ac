// Makes the alarms of a described network: a kind's alarm on its own, or a
// pattern's root with the consequences that follow it, each fault with the
// clear record that may end it. The generator's main thread alone uses it.
#pragma once

#include <cstdint>
#include <vector>

#include "GeneratedAlarm.h"
#include "NetworkDescription.h"
#include "Random.h"

namespace fmcorr_gen {

class DescribedIncidents {
 public:
  // Alarms that would occur (or clear) at or after `endUtc` are left out.
  DescribedIncidents(const NetworkDescription& description, Random& random, std::int64_t endUtc);

  // Each appends, in no particular order and without order numbers, the
  // alarms of one incident occurring at `occur`. `arrivalMillis` is when
  // the first alarm arrives; -1 for a random delay after it occurs.
  void kindAlarm(std::size_t kind, std::int64_t occur, std::int64_t arrivalMillis,
                 std::vector<GeneratedAlarm>& out);
  void pattern(std::size_t pattern, std::int64_t occur, std::int64_t arrivalMillis,
               std::vector<GeneratedAlarm>& out);

 private:
  // A new fault of `kind` (with its clear, when it has one) appended to `out`.
  void raise(std::size_t kind, const GeneratedAlarm& where, std::int64_t occur, std::int64_t arrivalMillis,
             std::vector<GeneratedAlarm>& out);
  // An object of the kind's level anywhere, or on its fixed board and port.
  GeneratedAlarm anyObject(const KindDescription& kind, int lastNe);
  void placeOnNe(const KindDescription& kind, int ne, GeneratedAlarm& alarm);
  // The objects a consequence may fall on.
  void scopeOf(const ConsequenceDescription& consequence, const GeneratedAlarm& root,
               std::vector<GeneratedAlarm>& objects);
  std::int64_t arrival(std::int64_t utc) { return utc * 1000 + random_.between(50, 1500); }

  const NetworkDescription& description_;
  Random& random_;
  const std::int64_t endUtc_;
  std::int32_t nextDevCsn_ = 1;
  std::vector<GeneratedAlarm> objects_;  // of the consequence being made
};

}  // namespace fmcorr_gen
