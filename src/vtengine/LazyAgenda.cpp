// Handing out the seeds of one Shoot in firing order.
#include "LazyAgenda.h"

namespace vt {

void LazyAgenda::addFact(FactRecord* fact) { facts_.push_back({fact, runs_.size(), runs_.size()}); }

std::uint64_t* LazyAgenda::addRun(const SeedRouter& router) {
  const std::size_t at = bits_.size();
  bits_.resize(at + router.words(), 0);
  runs_.push_back({&router, at, 0});
  facts_.back().endRun = runs_.size();
  return bits_.data() + at;
}

void LazyAgenda::endRun() {
  const Run& run = runs_.back();
  const std::size_t end = run.bits + run.router->words();
  for (std::size_t w = run.bits; w < end; ++w) {
    if (bits_[w] != 0) return;
  }
  bits_.resize(run.bits);
  runs_.pop_back();
  facts_.back().endRun = runs_.size();
}

bool LazyAgenda::head(const NewFact& f, Head& at) {
  bool any = false;
  for (std::size_t r = f.firstRun; r < f.endRun; ++r) {
    Run& run = runs_[r];
    const std::size_t words = run.router->words();
    const std::uint64_t* bits = bits_.data() + run.bits;
    while (run.word < words && bits[run.word] == 0) ++run.word;
    if (run.word == words) continue;
    // A fact in several memories has a run from each: their heads are merged.
    const Head h{r, run.word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits[run.word]))};
    if (!any || SeedRouter::firesBefore(seedAt(h), seedAt(at))) at = h;
    any = true;
  }
  return any;
}

bool LazyAgenda::nextBand() {
  bool any = false;
  std::int64_t highest = 0;
  for (const NewFact& f : facts_) {
    Head h;
    if (!f.fact->alive || !head(f, h)) continue;
    const std::int64_t priority = seedAt(h).first->priority;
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
    const NewFact& f = facts_[at_];
    Head h;
    if (!f.fact->alive || !head(f, h) || seedAt(h).first->priority != band_) {
      ++at_;
      continue;
    }
    Rule* rule = seedAt(h).first;
    turnSeeds_.clear();
    turnHeads_.clear();
    do {
      turnSeeds_.push_back(seedAt(h));
      turnHeads_.push_back(h);
      bits_[runs_[h.run].bits + h.bit / 64] &= ~(std::uint64_t{1} << (h.bit % 64));
    } while (head(f, h) && seedAt(h).first == rule);
    turn.fact = f.fact;
    turn.rule = rule;
    turn.first = turnSeeds_.data();
    turn.last = turnSeeds_.data() + turnSeeds_.size();
    return true;
  }
}

void LazyAgenda::dropSameLookUp(std::size_t k) {
  const Head& h = turnHeads_[k];
  const Run& run = runs_[h.run];
  const std::uint64_t* mask = run.router->sameLookUp(h.bit);
  if (!mask) return;
  std::uint64_t* bits = bits_.data() + run.bits;
  for (std::size_t w = run.word; w < run.router->words(); ++w) bits[w] &= ~mask[w];
}

void LazyAgenda::clear() {
  facts_.clear();
  runs_.clear();
  bits_.clear();
  turnSeeds_.clear();
  turnHeads_.clear();
  started_ = false;
  at_ = 0;
}

}  // namespace vt
