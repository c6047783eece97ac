// Handing out the seeds of one Shoot in firing order.
#include "LazyAgenda.h"

namespace vt {

void LazyAgenda::addFact(FactRecord* fact) {
  // The range starts empty. Seeds of one fact lie side by side in seeds_, so its runs must be
  // finished before the next fact is added.
  facts_.push_back({fact, seeds_.size(), seeds_.size()});
  runStart_ = seeds_.size();
}

void LazyAgenda::endRun() {
  NewFact& fact = facts_.back();
  fact.end = seeds_.size();
  // A fact in several memories gets a run from each: merged, not sorted.
  const auto first = seeds_.begin() + static_cast<std::ptrdiff_t>(fact.next);
  const auto run = seeds_.begin() + static_cast<std::ptrdiff_t>(runStart_);
  runStart_ = seeds_.size();
  // Nothing to merge for a first run, an empty run, or one that already follows in order.
  if (first == run || run == seeds_.end() || SeedRouter::firesBefore(*(run - 1), *run)) return;
  // Merging overwrites the earlier runs, so they are copied out first. Once the copy is used up,
  // the rest of the new run is already in place.
  earlier_.assign(first, run);
  auto out = first;
  auto next = run;
  for (auto e = earlier_.begin(); e != earlier_.end();) {
    *out++ = next != seeds_.end() && SeedRouter::firesBefore(*next, *e) ? *next++ : *e++;
  }
}

bool LazyAgenda::nextBand() {
  bool any = false;
  std::int64_t highest = 0;
  for (const NewFact& f : facts_) {
    if (f.next == f.end || !f.fact->alive) continue;
    // The first seed left has the fact's highest remaining priority, so no other needs a look.
    const std::int64_t priority = seeds_[f.next].first->priority;
    if (!any || priority > highest) highest = priority;
    any = true;
  }
  band_ = highest;
  at_ = 0;
  return any;
}

bool LazyAgenda::next(Turn& turn) {
  if (!started_) {
    started_ = true;
    if (!nextBand()) return false;
  }
  while (true) {
    if (at_ == facts_.size() && !nextBand()) return false;
    NewFact& f = facts_[at_];
    if (f.next == f.end || !f.fact->alive || seeds_[f.next].first->priority != band_) {
      ++at_;
      continue;
    }
    Rule* rule = seeds_[f.next].first;
    turn.fact = f.fact;
    turn.rule = rule;
    // Points into seeds_, so adding seeds or clearing would invalidate the turn.
    turn.first = &seeds_[f.next];
    while (f.next < f.end && seeds_[f.next].first == rule) ++f.next;
    turn.last = seeds_.data() + f.next;
    return true;
  }
}

void LazyAgenda::clear() {
  facts_.clear();
  seeds_.clear();
  runStart_ = 0;
  started_ = false;
  at_ = 0;
}

}  // namespace vt
