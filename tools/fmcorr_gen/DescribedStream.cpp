// The "alarms --network" command. The kinds' own alarms and the patterns'
// roots start as one random stream in time, each start drawn from a source
// in proportion to its rate; bursts join it at their second. Alarms wait in
// a heap until no later start can arrive before them.
#include "DescribedStream.h"

#include <cmath>
#include <queue>
#include <vector>

#include "AlarmLineWriter.h"
#include "DescribedIncidents.h"
#include "DescribedNames.h"
#include "Random.h"

namespace fmcorr_gen {

namespace {

// Where a start of the stream comes from: a kind on its own or a pattern.
struct Source {
  bool isPattern;
  std::size_t index;
  double perSecond;
};

std::vector<Source> sourcesOf(const NetworkDescription& description) {
  std::vector<Source> sources;
  for (std::size_t i = 0; i < description.kinds.size(); ++i) {
    if (description.kinds[i].perHour > 0) sources.push_back({false, i, description.kinds[i].perHour / 3600});
  }
  for (std::size_t i = 0; i < description.patterns.size(); ++i) {
    if (description.patterns[i].perHour > 0)
      sources.push_back({true, i, description.patterns[i].perHour / 3600});
  }
  return sources;
}

}  // namespace

long long writeDescribedStream(const NetworkDescription& description, const DescribedStreamSettings& settings,
                               std::FILE* out) {
  Random random(settings.seed);
  DescribedIncidents incidents(description, random, settings.startUtc + settings.seconds);
  const DescribedNames names(description);
  AlarmLineWriter writer(out, names);
  std::priority_queue<GeneratedAlarm, std::vector<GeneratedAlarm>, ArrivesLater> pending;
  std::int32_t csn = 0;
  std::uint64_t order = 0;
  std::vector<GeneratedAlarm> made;
  auto queue = [&] {
    for (GeneratedAlarm& alarm : made) {
      alarm.order = ++order;
      pending.push(alarm);
    }
    made.clear();
  };
  // Every alarm of a start arrives after it, so what arrives before can be written.
  auto writeUntil = [&](std::int64_t beforeMillis) {
    while (!pending.empty() && pending.top().atMillis < beforeMillis) {
      writer.write(pending.top(), ++csn);
      pending.pop();
    }
  };
  auto make = [&](bool isPattern, std::size_t index, std::int64_t occur, std::int64_t arrivalMillis) {
    if (isPattern) {
      incidents.pattern(index, occur, arrivalMillis, made);
    } else {
      incidents.kindAlarm(index, occur, arrivalMillis, made);
    }
  };
  // A burst's starts occur in its second and arrive spread evenly over it.
  std::size_t nextBurst = 0;
  auto burstsUntil = [&](std::int64_t second) {
    for (; nextBurst < description.bursts.size() && description.bursts[nextBurst].second <= second;
         ++nextBurst) {
      const BurstDescription& burst = description.bursts[nextBurst];
      const std::int64_t utc = settings.startUtc + burst.second;
      writeUntil(utc * 1000);
      for (long i = 0; i < burst.count; ++i) {
        make(burst.isPattern, burst.index, utc, utc * 1000 + i * 1000 / burst.count);
        queue();
      }
    }
  };

  const std::vector<Source> sources = sourcesOf(description);
  double perSecond = 0;
  for (const Source& source : sources) perSecond += source.perSecond;
  if (perSecond > 0) {
    const double meanGap = 1 / perSecond;
    for (double t = random.exponential(meanGap); t < static_cast<double>(settings.seconds);
         t += random.exponential(meanGap)) {
      const auto second = static_cast<std::int64_t>(std::floor(t));
      burstsUntil(second);
      const std::int64_t start = settings.startUtc + second;
      writeUntil(start * 1000);
      double pick = random.unit() * perSecond;
      std::size_t chosen = 0;
      while (chosen + 1 < sources.size() && pick >= sources[chosen].perSecond)
        pick -= sources[chosen++].perSecond;
      make(sources[chosen].isPattern, sources[chosen].index, start, -1);
      queue();
    }
  }
  burstsUntil(settings.seconds);
  writeUntil(INT64_MAX);
  return writer.flush() ? csn : -1;
}

}  // namespace fmcorr_gen
