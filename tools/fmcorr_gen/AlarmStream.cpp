// The "alarms" command: incidents start as a random stream in time; their
// alarms wait in a heap until no later incident can arrive before them.
#include "AlarmStream.h"

#include <cmath>
#include <queue>
#include <vector>

#include "AlarmLineWriter.h"
#include "AlarmStorm.h"
#include "IncidentMaker.h"
#include "Random.h"

namespace fmcorr_gen {

long long writeAlarmStream(const AlarmStreamSettings& settings, std::FILE* out) {
  Random random(settings.seed);
  IncidentMaker maker(random, settings.nes, settings.startUtc + settings.seconds);
  const double meanGap = maker.meanAlarmsPerIncident() / settings.rate;
  std::priority_queue<GeneratedAlarm, std::vector<GeneratedAlarm>, ArrivesLater> pending;
  AlarmLineWriter writer(out);
  std::int32_t csn = 0;
  std::uint64_t order = 0;
  // The storm draws nothing from the random source: the incidents are the
  // same with or without it.
  std::vector<GeneratedAlarm> incident;
  makeStorm(settings.nes, settings.startUtc + settings.burstSecond, settings.burstAlarms, incident);
  for (GeneratedAlarm& alarm : incident) {
    alarm.order = ++order;
    pending.push(alarm);
  }
  // Every alarm of an incident arrives after the incident starts, so what
  // arrives before that start can be written.
  auto writeUntil = [&](std::int64_t beforeMillis) {
    while (!pending.empty() && pending.top().atMillis < beforeMillis) {
      writer.write(pending.top(), ++csn);
      pending.pop();
    }
  };
  for (double t = random.exponential(meanGap); t < static_cast<double>(settings.seconds);
       t += random.exponential(meanGap)) {
    const std::int64_t start = settings.startUtc + static_cast<std::int64_t>(std::floor(t));
    writeUntil(start * 1000);
    incident.clear();
    maker.make(start, incident);
    for (GeneratedAlarm& alarm : incident) {
      alarm.order = ++order;
      pending.push(alarm);
    }
  }
  writeUntil(INT64_MAX);
  return writer.flush() ? csn : -1;
}

}  // namespace fmcorr_gen
