// Makes the alarms of one incident in the example network: a power failure,
// a board fault, a link down, a re-reported port, a hot board, or noise,
// each with the clear records that may follow it.
#pragma once

#include <cstdint>
#include <vector>

#include "GeneratedAlarm.h"
#include "Random.h"

namespace fmcorr_gen {

class IncidentMaker {
 public:
  // Alarms that would occur (or clear) at or after `endUtc` are left out.
  IncidentMaker(Random& random, int nes, std::int64_t endUtc);

  // Appends the alarms of one incident that starts at `start`, in no
  // particular order, with arrival times but without order numbers.
  void make(std::int64_t start, std::vector<GeneratedAlarm>& out);

  // How many records an incident yields on average, clears included.
  double meanAlarmsPerIncident() const;

 private:
  void powerFailure(std::int64_t start, std::vector<GeneratedAlarm>& out);
  void boardFault(std::int64_t start, std::vector<GeneratedAlarm>& out);
  void linkDown(std::int64_t start, std::vector<GeneratedAlarm>& out);
  void reReportedPort(std::int64_t start, std::vector<GeneratedAlarm>& out);
  void hotBoard(std::int64_t start, std::vector<GeneratedAlarm>& out);
  void noise(std::int64_t start, std::vector<GeneratedAlarm>& out);

  // A new fault (its own device serial number) and a re-report of one.
  GeneratedAlarm raise(int group, int alarm, int level, int ne, int board, int port, std::int64_t occur);
  GeneratedAlarm reReport(const GeneratedAlarm& fault, std::int64_t occur);
  // Clear records for `faults`, around `clearUtc`.
  void clearAll(const std::vector<GeneratedAlarm>& faults, std::int64_t clearUtc,
                std::vector<GeneratedAlarm>& out);
  // Keeps the alarm when it falls before the end.
  void keep(const GeneratedAlarm& alarm, std::vector<GeneratedAlarm>& out) const;
  void arriveAfter(GeneratedAlarm& alarm, std::int64_t utc);
  int anyNe() { return static_cast<int>(random_.between(1, nes_)); }

  Random& random_;
  const int nes_;
  const std::int64_t endUtc_;
  std::int32_t nextDevCsn_ = 1;
  std::vector<GeneratedAlarm> faults_;  // of the incident being made
};

}  // namespace fmcorr_gen
