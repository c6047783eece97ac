// The seeds of one Shoot whose matches are built only when they are due: for
// each fact that arrived since the last Shoot, the (rule, variable) pairs it
// may seed, kept as the router's sets of bits (one per memory the fact is in)
// and read in firing order as they are handed out. They are handed out
// priority band by priority band (highest first), in each band fact by fact
// in arrival order, and for a fact rule by rule in registration order, which
// is the order the matches would fire in had they all been built at the
// start. A fact removed before its turn hands out nothing more, a look-up
// that finds no partner drops every seed that starts with it, and a shared
// test on the fact alone runs once, when the first seed that needs it is due,
// and drops them all if it fails: what is left to read is what can still
// fire. Used by the engine's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Rule.h"
#include "SeedRouter.h"
#include "WorkingMemory.h"

namespace vt {

class LazyAgenda {
 public:
  using Seed = SeedRouter::Seed;

  // One rule's turn at one fact: build its matches with `fact` as the newest
  // fact, each variable of [first, last) bound to it in turn.
  struct Turn {
    FactRecord* fact = nullptr;
    Rule* rule = nullptr;
    const Seed* first = nullptr;
    const Seed* last = nullptr;
  };

  // A new fact; the runs added next are its own.
  void addFact(FactRecord* fact);
  // A set of bits over `router`'s seeds for the last fact, all clear, for the
  // caller to fill before the next call (router.words() words).
  std::uint64_t* addRun(const SeedRouter& router);
  // Ends the last run: dropped if it holds no seed.
  void endRun();

  // The next turn in firing order; false when none is left. Nothing is added
  // once the first turn is asked for.
  bool next(Turn& turn);
  // Seed `turn.first + k` of the last turn found no partner in its first
  // look-up: drops the fact's seeds that start with the same look-up.
  void dropSameLookUp(std::size_t k);
  void clear();

 private:
  struct Run {
    const SeedRouter* router;
    std::size_t bits;    // offset in bits_
    std::size_t word;    // the first word that may still hold a seed
    std::size_t passed;  // offset in passed_: the router's shared tests found to hold
  };
  struct Head {
    std::size_t run = 0;
    std::size_t bit = 0;
  };
  struct NewFact {
    FactRecord* fact = nullptr;
    std::size_t firstRun = 0;
    std::size_t endRun = 0;
    bool known = false;  // whether `next` and `any` hold
    bool any = false;
    Head next;
  };

  // The fact's next seed (run and bit), or false when it has none left.
  bool head(NewFact& f, Head& at) {
    if (!f.known) {
      f.any = findHead(f);
      f.known = true;
    }
    at = f.next;
    return f.any;
  }
  bool findHead(NewFact& f);
  // Whether the shared tests of the current fact's seed h hold; one that
  // fails drops every seed of the fact that runs it.
  bool sharedTestsHold(const FactRecord* fact, const Head& h) {
    const std::uint32_t* last = nullptr;
    const std::uint32_t* first = runs_[h.run].router->testsOf(h.bit, last);
    return first == last || runSharedTests(fact, h, first, last);
  }
  bool runSharedTests(const FactRecord* fact, const Head& h, const std::uint32_t* first,
                      const std::uint32_t* last);
  const Seed& seedAt(const Head& h) const { return runs_[h.run].router->seed(h.bit); }
  const SeedRouter::Rank& rankAt(const Head& h) const { return runs_[h.run].router->rank(h.bit); }
  // Starts the pass over the facts for the highest band left; false when none is.
  bool nextBand();

  NewFact& current() { return facts_[inBand_[at_]]; }

  std::vector<NewFact> facts_;
  std::vector<std::size_t> active_;       // of facts_: those that may still hand out seeds
  std::vector<std::int64_t> priorities_;  // of active_: the priority of each one's next seed
  std::vector<std::size_t> inBand_;       // of active_: those whose next seed is in the band
  std::vector<Run> runs_;
  std::vector<std::uint64_t> bits_;  // the first bitsUsed_ words are the runs'
  std::size_t bitsUsed_ = 0;
  std::vector<std::uint64_t> passed_;  // the first passedUsed_ words are the runs'
  std::size_t passedUsed_ = 0;
  std::vector<Seed> turnSeeds_;  // of the last turn
  std::vector<Head> turnHeads_;  // where each came from
  bool started_ = false;
  std::int64_t band_ = 0;  // the priority being handed out
  std::size_t at_ = 0;     // in inBand_: the fact whose turn it is
};

}  // namespace vt
