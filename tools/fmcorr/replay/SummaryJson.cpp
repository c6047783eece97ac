// The summary as JSON. Key names are the text summary's words; every list is
// whole where the text shows the first few.
#include "replay/SummaryJson.h"

#include <algorithm>
#include <map>

#include "common/OutputFile.h"
#include "fm/correlate_engine_vt.h"
#include "replay/StageTimes.h"

namespace fmcorr {

namespace {

using Json = nlohmann::ordered_json;

// Builds the replay summary as one JSON object and writes it to a file at the end of the replay.
// The observer gathers what ReplayStats lacks, namely the input names, the rule names and each
// engine's peak of facts, and holds the stats themselves by reference. summaryJson then joins both
// without changing either. The referenced stats must outlive the observer and be complete when its
// onEnd is called.
double millis(BatchLatency::Clock::duration spent) {
  return std::chrono::duration<double, std::milli>(spent).count();
}

Json stageTimesJson(const StageTimes& times, bool threaded, double wallSeconds) {
  Json json;
  // Three stands for the reader, correlation and writer threads; otherwise one thread does all the
  // work.
  json["threads"] = threaded ? 3 : 1;
  Json seconds;
  const std::pair<const char*, Stage> stages[] = {
      {"check", Stage::kCheck},   {"read", Stage::kRead},   {"correlate", Stage::kCorrelate},
      {"settle", Stage::kSettle}, {"store", Stage::kStore}, {"write", Stage::kWrite}};
  for (const auto& stage : stages) seconds[stage.first] = times.seconds(stage.second);
  seconds["wall"] = wallSeconds;
  json["seconds"] = seconds;
  const BatchLatency::Percentiles figures = times.latency().percentiles();
  // nlohmann reads a list as an object when each element is a pair that starts with a string, so a
  // changed pair here could turn the object into an array.
  json["latency_ms"] = {{"batches", figures.batches},
                        {"p50", millis(figures.p50)},
                        {"p99", millis(figures.p99)},
                        {"max", millis(figures.max)}};
  const BatchLatency::BusiestSecond busiest = times.latency().busiest();
  // A negative second means there is none. The key is still written, as null, so a reader finds it
  // in either case.
  if (busiest.second < 0) {
    json["busiest_second"] = nullptr;
  } else {
    json["busiest_second"] = {{"second", busiest.second},
                              {"alarms", busiest.alarms},
                              {"batches", busiest.batches},
                              {"wall_ms", millis(busiest.wall)}};
  }
  return json;
}

}  // namespace

Json summaryJson(const ReplayStats& stats, const SummaryJsonFacts& facts, const StageTimes* times,
                 bool threaded) {
  long fired = 0;
  for (const auto& rule : stats.firingsByRule) fired += rule.second;
  // Every rule placed, fired or not, and any that fired without being placed, by ID.
  std::map<long, std::string> names;
  // The order of these three loops matters. emplace leaves an existing entry alone while []
  // overwrites it, so the names replace the empty texts of the first loop, and the last loop adds
  // only rules still absent. A rule that fired without being placed gets an empty name.
  for (long id : stats.rulesPlaced) names.emplace(id, "");
  for (const auto& rule : facts.named) names[rule.first] = rule.second;
  for (const auto& rule : stats.firingsByRule) names.emplace(rule.first, "");
  Json rules = Json::array();
  std::vector<long> neverFired;
  // The map makes the array ascend by rule ID, and a rule without firings is listed with 0.
  for (const auto& rule : names) {
    const auto firings = stats.firingsByRule.find(rule.first);
    const long count = firings == stats.firingsByRule.end() ? 0 : firings->second;
    rules.push_back({{"id", rule.first}, {"name", rule.second}, {"firings", count}});
  }
  for (long id : stats.rulesPlaced) {
    if (!stats.firingsByRule.count(id)) neverFired.push_back(id);
  }

  // ordered_json keeps the keys in the order they are added, so the order of these lines is the
  // order in the file.
  Json json;
  json["version"] = kSummaryJsonVersion;
  json["rules_file"] = facts.rules;
  // A lone dash is how the command line names standard input; any other name is passed on as
  // given.
  json["alarms_file"] = facts.alarms == "-" ? "standard input" : facts.alarms;
  json["alarms_read"] = stats.read;
  json["arrived_late"] = facts.late;
  json["records_handed_back"] = stats.handedBack;
  json["masked"] = stats.masked;
  json["discarded"] = stats.discarded;
  json["clear_records_added"] = stats.clearsAdded;
  json["level_changes"] = stats.levelChanges;
  json["skipped_engine_full"] = stats.engineFull;
  json["rule_firings"] = fired;
  json["rules_fired"] = stats.firingsByRule.size();
  json["rules"] = rules;
  json["rules_never_fired"] = neverFired;
  json["rules_disabled"] = stats.rulesDisabled;
  json["engines"] = {{"count", facts.engines},
                     {"facts_ceiling", Korvufm::CCorrelateEngineVt::kMaxFacts},
                     {"peak_facts", facts.peakFacts}};
  Json ids;
  ids["stored"] = stats.idsStored;
  ids["given_up"] = stats.idsGivenUp;
  ids["not_stored"] = stats.idsNotStored;
  // An empty problem text becomes null, so a reader can test for a problem without comparing
  // strings.
  ids["problem"] = stats.storeProblem.empty() ? Json(nullptr) : Json(stats.storeProblem);
  json["correlation_ids"] = ids;
  json["wall_seconds"] = stats.wallSeconds;
  // Without a measured time the rate is 0, which avoids a division by zero.
  json["alarms_per_second"] = stats.wallSeconds > 0 ? stats.read / stats.wallSeconds : 0.0;
  // The key is present even when the stage times were not asked for, and is null then.
  json["stage_times"] = times ? stageTimesJson(*times, threaded, stats.wallSeconds) : Json(nullptr);
  return json;
}

SummaryJson::SummaryJson(std::string path, const ReplayStats& stats, std::string rules, std::string alarms,
                         bool stageTimes, bool threaded)
    : path_(std::move(path)), stats_(stats), stageTimes_(stageTimes), threaded_(threaded) {
  facts_.rules = std::move(rules);
  facts_.alarms = std::move(alarms);
}

bool SummaryJson::onStart(const ReplayStart& start, std::string&) {
  facts_.engines = start.engines;
  facts_.late = start.late;
  // One zero per engine, so that onStep can compare by index and an engine that never holds a fact
  // reports 0.
  facts_.peakFacts.assign(static_cast<std::size_t>(start.engines), 0);
  for (const Korvufm::CorrelateRule_t& rule : start.placed)
    facts_.named.emplace_back(rule.ruleId.getRuleID(), rule.ruleName);
  return true;
}

void SummaryJson::onStep(std::int64_t, const std::vector<long>& factsPerEngine) {
  // Stopping at the shorter of the two lists keeps the index within both. Only a higher count
  // replaces the peak: steps of 5, 9 and 4 facts leave 9.
  for (std::size_t engine = 0; engine < factsPerEngine.size() && engine < facts_.peakFacts.size(); ++engine)
    facts_.peakFacts[engine] = std::max(facts_.peakFacts[engine], factsPerEngine[engine]);
}

bool SummaryJson::onEnd(const ReplayEnd& end, std::string& error) {
  OutputFile file(path_, "the summary");
  // A failed open ends the work before the object is built; the reason is left in `error`.
  if (!file.open(error)) return false;
  // Names and paths are outside text: invalid UTF-8 is replaced rather than refused.
  file.stream() << summaryJson(stats_, facts_, stageTimes_ ? &end.times : nullptr, threaded_)
                       .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                << "\n";
  // Writing the text is not the end of it: the commit's own result decides whether the observer
  // reports success.
  return file.commit(error);
}

}  // namespace fmcorr
