// The replay's report data: recorded cheaply during the run, laid out for the
// page once it is over.
#include "report/ReplayReport.h"

#include <algorithm>
#include <functional>

#include "fm/correlate_engine_vt.h"
#include "report/ReportHtml.h"

namespace fmcorr {

using Json = nlohmann::json;

namespace {

// Visits the alarms masked under `root`, depth first as the summary prints
// them, each once: visit(csn, parent, depth) returns false to stop.
void walk(const std::map<long, std::set<long>>& children, long root,
          const std::function<bool(long, long, int)>& visit) {
  // The iterators point into the sets of `children`, so that map must not change while a walk is
  // under way.
  struct Level {
    long csn;
    std::set<long>::const_iterator next, end;
  };
  // Starting with `root` in `seen` means a chain that leads back to it ends there, so the walk
  // finishes even on a cycle.
  std::set<long> seen{root};
  std::vector<Level> path;
  auto enter = [&](long csn) {
    auto found = children.find(csn);
    // A CSN that masked nothing gets no level, so the path holds just the alarms whose children
    // are still being gone through.
    if (found != children.end()) path.push_back({csn, found->second.begin(), found->second.end()});
  };
  enter(root);
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.end) {
      path.pop_back();
      continue;
    }
    // The iterator is advanced and the parent copied before enter() is called: pushing a level can
    // reallocate `path` and leave `level` dangling.
    const long child = *level.next++;
    const long parent = level.csn;
    // An alarm masked under two parents is visited under the one reached first. With 1 -> {2, 3}
    // and 2 -> {3}, the visits are (2, parent 1, depth 1) and (3, parent 2, depth 2); 3 is then
    // skipped under 1.
    if (!seen.insert(child).second) continue;
    if (!visit(child, parent, static_cast<int>(path.size()))) return;
    enter(child);  // `level` may move now
  }
}

}  // namespace

// Only the last entry is compared, so seconds that arrive in order give one entry each. A second
// that came back later would get another entry, which Timeline::sums still adds to the same
// bucket.
void ReplayReport::add(std::vector<Count>& counts, std::int64_t second, long count) {
  if (!counts.empty() && counts.back().second == second) {
    counts.back().count += count;
  } else {
    counts.push_back({second, count});
  }
}

void ReplayReport::onFacts(std::int64_t second, long engine, long facts) {
  if (engine < 0) return;
  // Growing to engine + 1 leaves an empty sample list for any lower engine not heard from yet, so
  // the index in facts_ stays the engine number.
  if (static_cast<std::size_t>(engine) >= facts_.size()) facts_.resize(engine + 1);
  std::vector<FactSample>& samples = facts_[engine];
  if (!samples.empty() && samples.back().second == second) {
    // The peak and the final level are kept apart because the timeline needs both: samples of 10,
    // 40 and 25 within one second leave most = 40 and last = 25.
    samples.back().most = std::max(samples.back().most, facts);
    samples.back().last = facts;
  } else {
    samples.push_back({second, facts, facts});
  }
}

void ReplayReport::onForestAlarm(const Korvufm::AlmRecord_t& record, std::int64_t handedBackMillis) {
  const long csn = record.getLogId();
  // A later record with the same CSN is ignored, so the texts and the handed back time stay those
  // of the first.
  if (alarms_.count(csn)) return;
  alarms_.emplace(csn, Alarm{std::to_string(record.getGroupId()) + "/" + std::to_string(record.getAlarmId()),
                             record.strNeFdn, record.strFdn, record.getArrivedUtcTime(), handedBackMillis});
}

void ReplayReport::setForest(const std::map<long, std::set<long>>& children,
                             const std::map<std::pair<long, long>, long>& maskedBy) {
  children_ = children;
  maskedBy_ = maskedBy;
  // The reverse map is rebuilt from nothing, so a second call replaces the forest instead of
  // mixing two. It holds direct parents only, and a CSN gets an entry only along with a parent, so
  // its sets are never empty.
  parents_.clear();
  for (const auto& root : children_) {
    for (long child : root.second) parents_[child].insert(root.first);
  }
}

// Roots, as the summary has them: alarms that masked others and were not
// masked themselves; with the alarms under each, the largest first.
std::vector<std::pair<std::size_t, long>> ReplayReport::rootsBySize() const {
  std::vector<std::pair<std::size_t, long>> roots;
  for (const auto& root : children_) {
    if (parents_.count(root.first)) continue;
    std::size_t size = 0;
    // The walk skips repeats within a tree, but an alarm reachable from two roots counts in the
    // size of both.
    walk(children_, root.first, [&](long, long, int) { return ++size, true; });
    roots.emplace_back(size, root.first);
  }
  std::sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    // Equal sizes fall back to the lower CSN, which makes the order, and so the choice of roots
    // listed, the same on every run.
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  return roots;
}

// The rule that masked `csn` under its first root; 0 when none is known.
long ReplayReport::maskingRule(long csn) const {
  auto roots = parents_.find(csn);
  if (roots == parents_.end()) return 0;
  // The set is ordered, so the lowest parent CSN decides: an alarm masked under 3 and 5 is put
  // down to the rule of the pair (3, alarm). Taking one parent keeps the timeline from counting
  // the alarm twice.
  auto rule = maskedBy_.find({*roots->second.begin(), csn});
  return rule == maskedBy_.end() ? 0 : rule->second;
}

Json ReplayReport::alarmData(long csn) const {
  auto found = alarms_.find(csn);
  // A CSN in the forest without a recorded alarm becomes JSON null, so its key is still present in
  // the page's data.
  if (found == alarms_.end()) return nullptr;
  const Alarm& alarm = found->second;
  return {{"kind", alarm.kind},
          {"ne", alarm.ne},
          {"fdn", alarm.fdn},
          {"arrived", alarm.arrivedSecond},
          {"handedBack", alarm.handedBackMillis}};
}

// What listing `csn` adds to the page's data: never less than kListedAlarmBytes.
std::size_t ReplayReport::listedBytes(long csn) const {
  auto found = alarms_.find(csn);
  if (found == alarms_.end()) return kListedAlarmBytes;
  const Alarm& alarm = found->second;
  // The texts are measured as they will be escaped, not by their raw size. Kind "1/2", NE "NE<1"
  // and FDN "A" give 100 + 3 + 9 + 1 = 113, as the < takes six bytes.
  return kListedAlarmBytes + embeddedLength(alarm.kind) + embeddedLength(alarm.ne) +
         embeddedLength(alarm.fdn);
}

std::size_t ReplayReport::listedBytes(long root, const std::map<long, std::set<long>>& children) const {
  std::size_t bytes = listedBytes(root), listed = 0;
  walk(children, root, [&](long csn, long, int) {
    // The count is compared before it is raised, so with a limit of 500 the 501st alarm stops the
    // walk and the sum covers the root and 500 alarms, the same cut as forestData makes.
    if (listed++ == limits_.alarmsPerRoot) return false;
    bytes += listedBytes(csn);
    return true;
  });
  return bytes;
}

void ReplayReport::onTreeDropped(long root, const std::map<long, std::set<long>>& children,
                                 const std::map<std::pair<long, long>, long>& maskedBy) {
  ++droppedRoots_;
  // The tree is walked in the caller's maps, as children_ and maskedBy_ are filled only by
  // setForest. These counters are all forestData has of a dropped tree.
  walk(children, root, [&](long csn, long parent, int) {
    ++droppedMasked_;
    auto rule = maskedBy.find({parent, csn});
    // Rule 0 collects the pairs for which no rule is known, as in maskingRule and forestData.
    ++droppedByRule_[rule == maskedBy.end() ? 0 : rule->second];
    return true;
  });
}

void ReplayReport::forget(long csn, bool masked, long rule) {
  auto found = alarms_.find(csn);
  if (found == alarms_.end()) return;
  // The rule and second are saved before the erase, since the time is lost with the alarm. A
  // second call for the same CSN finds nothing and so counts nothing.
  if (masked) ++droppedMaskedAt_[{rule, found->second.handedBackMillis / 1000}];
  alarms_.erase(found);
}

Json ReplayReport::forestData() const {
  const std::vector<std::pair<std::size_t, long>> roots = rootsBySize();
  Json listed = Json::array();
  Json alarms = Json::object();
  auto describe = [&](long csn) {
    const std::string key = std::to_string(csn);
    // An alarm listed under several roots is described once, though its bytes are counted each
    // time.
    if (!alarms.contains(key)) alarms[key] = alarmData(csn);
  };
  // The largest roots first, until a limit: their count, or the bytes of the
  // alarms listed (each counted wherever it is listed, so never less than the
  // data holds); a root cut short by the bytes lists its first alarms.
  std::size_t shown = 0, bytes = 0;
  bool cut = false;
  // When the bytes run out inside a root, `cut` ends the loop only after ++shown, so the shortened
  // root counts as shown. A root that does not fit at all breaks out before ++shown and falls to
  // the rest.
  for (; shown < roots.size() && shown < limits_.roots && !cut; ++shown) {
    const long root = roots[shown].second;
    if (bytes + listedBytes(root) > limits_.dataBytes) {
      cut = true;
      break;
    }
    bytes += listedBytes(root);
    Json masked = Json::array();
    walk(children_, root, [&](long csn, long parent, int depth) {
      // Reaching the alarms per root is not a cut by bytes: `cut` stays false and the next root is
      // still tried.
      if (masked.size() == limits_.alarmsPerRoot) return false;
      if (bytes + listedBytes(csn) > limits_.dataBytes) {
        cut = true;
        return false;
      }
      bytes += listedBytes(csn);
      auto rule = maskedBy_.find({parent, csn});
      masked.push_back({csn, rule == maskedBy_.end() ? 0 : rule->second, depth});
      describe(csn);
      return true;
    });
    describe(root);
    const std::size_t size = roots[shown].first;
    // Both numbers come from the same walk, one of them stopped early, so the difference cannot go
    // below zero: a root of 620 alarms with 500 listed has 120 more.
    listed.push_back({{"csn", root}, {"size", size}, {"masked", masked}, {"more", size - masked.size()}});
  }

  // The smaller roots past the limits: counted, and their alarms by rule,
  // with the trees dropped during the replay.
  Json rest = nullptr;
  // `rest` stays null when every root is listed and none was dropped. Otherwise the sums start
  // from the dropped trees and the unlisted roots are added: 2003 roots with 2000 shown and 4
  // dropped give a rest of 7 roots.
  if (roots.size() > shown || droppedRoots_ > 0) {
    std::size_t masked = droppedMasked_;
    std::map<long, long> byRule = droppedByRule_;
    for (std::size_t i = shown; i < roots.size(); ++i) {
      masked += roots[i].first;
      walk(children_, roots[i].second, [&](long csn, long parent, int) {
        auto rule = maskedBy_.find({parent, csn});
        ++byRule[rule == maskedBy_.end() ? 0 : rule->second];
        return true;
      });
    }
    Json rules = Json::array();
    // Two numbers in braces become a two-element array; the JSON library makes an object only of
    // pairs that begin with a string.
    for (const auto& rule : byRule) rules.push_back({rule.first, rule.second});
    rest = {{"roots", roots.size() - shown + droppedRoots_}, {"masked", masked}, {"byRule", rules}};
  }
  return {{"roots", roots.size() + droppedRoots_},
          {"listed", listed},
          {"rest", rest},
          {"alarms", alarms},
          {"cutAtBytes", cut ? Json(limits_.dataBytes) : Json(nullptr)}};
}

// Zero buckets means that nothing was sampled. bucket() must not be called then, as buckets - 1
// would wrap round to a huge index.
struct ReplayReport::Timeline {
  std::int64_t start = 0;
  std::int64_t step = 1;
  std::size_t buckets = 0;

  std::size_t bucket(std::int64_t second) const {
    // Times outside the sampled span go to the nearest end. With start 100, step 2 and 5 buckets,
    // second 105 falls in bucket 2, second 90 in bucket 0 and second 120 in bucket 4.
    const std::int64_t at = std::max<std::int64_t>(0, (second - start) / step);
    return std::min(static_cast<std::size_t>(at), buckets - 1);
  }
  std::vector<long> sums(const std::vector<Count>& counts) const {
    std::vector<long> sum(buckets, 0);
    for (const Count& count : counts) sum[bucket(count.second)] += count.count;
    return sum;
  }
  // Facts stay as the last sample left them until the next: each bucket
  // shows the most held in it.
  std::vector<long> levels(const std::vector<FactSample>& samples) const {
    // -1 marks a bucket without a sample, which is not the same as a sample of 0 facts.
    std::vector<long> most(buckets, -1), last(buckets, -1);
    for (const FactSample& sample : samples) {
      const std::size_t at = bucket(sample.second);
      most[at] = std::max(most[at], sample.most);
      last[at] = sample.last;
    }
    long held = 0;
    for (std::size_t at = 0; at < buckets; ++at) {
      if (most[at] < 0) {
        most[at] = held;
      } else {
        // The level carried in was still held when the bucket began, so it can be the bucket's
        // peak. Buckets with most 40 and last 25, then no sample, then most 10 and last 5 come out
        // as 40, 25, 25.
        most[at] = std::max(most[at], held);
        held = last[at];
      }
    }
    return most;
  }
};

Json ReplayReport::timelineData() const {
  const ReportLimits& limits = limits_;
  // The bounds start crossed, so first <= last holds only once some sample has been seen.
  std::int64_t first = INT64_MAX, last = INT64_MIN;
  auto span = [&](const auto& samples) {
    for (const auto& sample : samples) {
      first = std::min(first, sample.second);
      last = std::max(last, sample.second);
    }
  };
  span(read_);
  span(handedBack_);
  for (const auto& samples : facts_) span(samples);
  Timeline timeline;
  if (first <= last) {
    const std::int64_t seconds = last - first + 1;
    const std::int64_t points = static_cast<std::int64_t>(std::max<std::size_t>(1, limits.points));
    timeline.start = first;
    // Both divisions round up, so the buckets cover the whole span and never exceed the points. A
    // span of 7000 seconds with 3000 points gives a step of 3 and 2334 buckets. The floor of one
    // point keeps the divisor from being zero.
    timeline.step = (seconds + points - 1) / points;
    timeline.buckets = static_cast<std::size_t>((seconds + timeline.step - 1) / timeline.step);
  }

  Json facts = Json::array();
  long peak = 0;
  for (const auto& samples : facts_) {
    for (const FactSample& sample : samples) peak = std::max(peak, sample.most);
    facts.push_back(timeline.buckets ? timeline.levels(samples) : std::vector<long>());
  }

  // Masked alarms by the rule that masked them, at the time they were handed back.
  std::map<long, long> maskedPerRule;
  for (const auto& alarm : parents_) {
    // Only an alarm with a record has a time to be placed at. The loop that fills the series makes
    // the same test, so each rule it meets has been counted here.
    if (alarms_.count(alarm.first)) ++maskedPerRule[maskingRule(alarm.first)];
  }
  // Alarms forgotten with dropped trees take part in the ranking too, so a rule can be among the
  // busiest through them alone.
  for (const auto& dropped : droppedMaskedAt_) maskedPerRule[dropped.first.first] += dropped.second;
  std::vector<std::pair<long, long>> busiest(maskedPerRule.begin(), maskedPerRule.end());
  std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (busiest.size() > limits.maskedRules) busiest.resize(limits.maskedRules);
  std::map<long, std::size_t> seriesOf;
  Json rules = Json::array();
  for (const auto& rule : busiest) {
    // The size before the push is the index the rule is about to take in `rules`, and so its
    // series in `masked`.
    seriesOf[rule.first] = rules.size();
    rules.push_back(rule.first);
  }
  const bool others = maskedPerRule.size() > busiest.size();
  // The summed series of the other rules comes last. With a limit of 2 and counts of 9 for rule
  // 12, 9 for rule 4 and 2 for rule 30, series 0 is rule 4, series 1 rule 12, and rule 30 goes to
  // series 2.
  std::vector<std::vector<long>> masked(rules.size() + (others ? 1 : 0),
                                        std::vector<long>(timeline.buckets, 0));
  for (const auto& alarm : parents_) {
    auto found = alarms_.find(alarm.first);
    if (found == alarms_.end() || !timeline.buckets) continue;
    auto series = seriesOf.find(maskingRule(alarm.first));
    // An index of rules.size() is valid only because a rule missing from seriesOf implies that
    // `others` is true and the extra series exists.
    const std::size_t index = series == seriesOf.end() ? rules.size() : series->second;
    ++masked[index][timeline.bucket(found->second.handedBackMillis / 1000)];
  }
  for (const auto& dropped : droppedMaskedAt_) {
    if (!timeline.buckets) break;
    auto series = seriesOf.find(dropped.first.first);
    const std::size_t index = series == seriesOf.end() ? rules.size() : series->second;
    masked[index][timeline.bucket(dropped.first.second)] += dropped.second;
  }

  return {{"start", timeline.start},
          {"step", timeline.step},
          {"read", timeline.sums(read_)},
          {"handedBack", timeline.sums(handedBack_)},
          {"facts", facts},
          {"factsPeak", peak},
          {"factsCeiling", Korvufm::CCorrelateEngineVt::kMaxFacts},
          {"maskedRules", rules},
          {"maskedOthers", others},
          {"masked", masked}};
}

Json ReplayReport::pageData() const {
  const ReportLimits& limits = limits_;
  std::vector<std::pair<long, long>> busiest(figures_.firingsByRule.begin(), figures_.firingsByRule.end());
  std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  // Firings are totalled over all rules and again over the bars, so the difference is what the
  // rules without a bar fired: of 17 rules with 15 bars, otherRules covers 2.
  long fired = 0;
  for (const auto& rule : busiest) fired += rule.second;
  Json bars = Json::array();
  long barred = 0;
  for (std::size_t i = 0; i < busiest.size() && i < limits.barRules; ++i) {
    bars.push_back({busiest[i].first, busiest[i].second});
    barred += busiest[i].second;
  }
  const Json summary = {{"rules", figures_.rules},
                        {"alarms", figures_.alarms},
                        {"read", figures_.read},
                        {"handedBack", figures_.handedBack},
                        {"masked", figures_.masked},
                        {"discarded", figures_.discarded},
                        {"clearsAdded", figures_.clearsAdded},
                        {"levelChanges", figures_.levelChanges},
                        {"engineFull", figures_.engineFull},
                        {"engines", figures_.engines},
                        {"wallSeconds", figures_.wallSeconds},
                        {"firings", fired},
                        {"rulesFired", busiest.size()}};
  Json names = Json::object();
  for (const auto& rule : ruleNames_) {
    // A rule with an empty name gets no entry in ruleNames.
    if (!rule.second.empty()) names[std::to_string(rule.first)] = rule.second;
  }
  // writeReportPage picks the script by `kind`, and writeReplayReport reads `rules` and `alarms`
  // back from `summary` for the title, so these keys must be kept in step with them.
  return {{"kind", "replay"},
          {"ruleNames", names},
          {"outcomes", outcomes_.pageData(limits.outcomes)},
          {"summary", summary},
          {"busiestRules", bars},
          {"otherRules", {{"rules", busiest.size() - bars.size()}, {"firings", fired - barred}}},
          {"forest", forestData()},
          {"timeline", timelineData()}};
}

}  // namespace fmcorr
