// Handing out the seeds of one Shoot in firing order.
#include "LazyAgenda.h"

#include <algorithm>

namespace vt {

namespace {

// Appends n clear words after the first `used` of `words`. The vector keeps
// its size from Shoot to Shoot, so that a run costs no call to fill it.
std::size_t appendClear(std::vector<std::uint64_t>& words, std::size_t& used, std::size_t n) {
  const std::size_t at = used;
  used += n;
  if (words.size() < used) words.resize(std::max(used, 2 * words.size()));
  std::fill_n(words.data() + at, n, 0);
  return at;
}

}  // namespace

void LazyAgenda::addFact(FactRecord* fact) {
  NewFact f;
  f.fact = fact;
  f.firstRun = f.endRun = runs_.size();
  facts_.push_back(f);
}

std::uint64_t* LazyAgenda::addRun(const SeedRouter& router) {
  const std::size_t at = appendClear(bits_, bitsUsed_, router.words());
  const std::size_t passed = appendClear(passed_, passedUsed_, (router.sharedTests() + 63) / 64);
  runs_.push_back({&router, at, 0, passed});
  facts_.back().endRun = runs_.size();
  return bits_.data() + at;
}

void LazyAgenda::endRun() {
  const Run& run = runs_.back();
  const std::size_t end = run.bits + run.router->words();
  for (std::size_t w = run.bits; w < end; ++w) {
    if (bits_[w] != 0) return;
  }
  bitsUsed_ = run.bits;
  passedUsed_ = run.passed;
  runs_.pop_back();
  facts_.back().endRun = runs_.size();
}

bool LazyAgenda::runSharedTests(const FactRecord* fact, const Head& h, const std::uint32_t* first,
                                const std::uint32_t* last) {
  const Run& run = runs_[h.run];
  const SeedRouter& router = *run.router;
  for (const std::uint32_t* t = first; t != last; ++t) {
    std::uint64_t& passed = passed_[run.passed + *t / 64];
    const std::uint64_t bit = std::uint64_t{1} << (*t % 64);
    if (passed & bit) continue;
    if (router.passes(*t, fact)) {
      passed |= bit;
      continue;
    }
    const std::uint64_t* mask = router.testMask(*t);  // seed h's bit among them
    std::uint64_t* bits = bits_.data() + run.bits;
    for (std::size_t w = run.word; w < router.words(); ++w) bits[w] &= ~mask[w];
    current().known = false;
    return false;
  }
  return true;
}

bool LazyAgenda::findHead(NewFact& f) {
  bool any = false;
  for (std::size_t r = f.firstRun; r < f.endRun; ++r) {
    Run& run = runs_[r];
    const std::size_t words = run.router->words();
    const std::uint64_t* bits = bits_.data() + run.bits;
    while (run.word < words && bits[run.word] == 0) ++run.word;
    if (run.word == words) continue;
    // A fact in several memories has a run from each: their heads are merged.
    const Head h{r, run.word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits[run.word]))};
    if (!any || SeedRouter::firesBefore(rankAt(h), rankAt(f.next))) f.next = h;
    any = true;
  }
  return any;
}

bool LazyAgenda::nextBand() {
  // The facts that may still hand out a seed, in arrival order: the others are done with.
  std::size_t kept = 0;
  std::int64_t highest = 0;
  priorities_.resize(active_.size());
  for (const std::size_t k : active_) {
    NewFact& f = facts_[k];
    Head h;
    if (!f.fact->alive || !head(f, h)) continue;
    const std::int64_t priority = rankAt(h).priority;
    if (kept == 0 || priority > highest) highest = priority;
    priorities_[kept] = priority;
    active_[kept++] = k;
  }
  active_.resize(kept);
  // Only these have a seed in the band: a fact's next seed moves on to
  // lower priorities only.
  inBand_.clear();
  for (std::size_t k = 0; k < kept; ++k) {
    if (priorities_[k] == highest) inBand_.push_back(active_[k]);
  }
  band_ = highest;
  at_ = 0;
  return kept != 0;
}

bool LazyAgenda::next(Turn& turn) {
  if (!started_) {
    started_ = true;
    active_.resize(facts_.size());
    for (std::size_t k = 0; k < facts_.size(); ++k) active_[k] = k;
    if (!nextBand()) return false;
  }
  while (true) {
    if (at_ == inBand_.size() && !nextBand()) return false;
    NewFact& f = current();
    Head h;
    if (!f.fact->alive || !head(f, h) || rankAt(h).priority != band_) {
      ++at_;
      continue;
    }
    if (!sharedTestsHold(f.fact, h)) continue;  // its seeds that run the test are gone
    Rule* rule = seedAt(h).first;
    const std::uint64_t order = rankAt(h).order;
    turnSeeds_.clear();
    turnHeads_.clear();
    do {
      if (!sharedTestsHold(f.fact, h)) continue;
      turnSeeds_.push_back(seedAt(h));
      turnHeads_.push_back(h);
      bits_[runs_[h.run].bits + h.bit / 64] &= ~(std::uint64_t{1} << (h.bit % 64));
      f.known = false;
    } while (head(f, h) && rankAt(h).order == order);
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
  current().known = false;
}

void LazyAgenda::clear() {
  facts_.clear();
  active_.clear();
  inBand_.clear();
  runs_.clear();
  bitsUsed_ = 0;
  passedUsed_ = 0;
  turnSeeds_.clear();
  turnHeads_.clear();
  started_ = false;
  at_ = 0;
}

}  // namespace vt
