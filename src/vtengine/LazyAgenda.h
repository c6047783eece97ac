// The seeds of one Shoot whose matches are built only when they are due: for
// each fact that arrived since the last Shoot, the (rule, variable) pairs it
// may seed, in firing order. They are handed out priority band by priority
// band (highest first), in each band fact by fact in arrival order, and for a
// fact rule by rule in registration order, which is the order the matches
// would fire in had they all been built at the start. A fact removed before
// its turn hands out nothing more: every match it is the newest fact of would
// be dropped at fire time anyway.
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

  // A new fact; the seeds added next are its own.
  void addFact(FactRecord* fact);
  // A seed of the last fact. Seeds come in runs, each in firing order.
  void addSeed(Rule* rule, int var) { seeds_.emplace_back(rule, var); }
  // Ends a run: merges it into the fact's earlier runs.
  void endRun();

  // The next turn in firing order; false when none is left. Nothing is added
  // once the first turn is asked for.
  bool next(Turn& turn);
  void clear();

 private:
  struct NewFact {
    FactRecord* fact;
    std::size_t next;  // its first seed not handed out yet
    std::size_t end;
  };

  // Starts the pass over the facts for the highest band left; false when none is.
  bool nextBand();

  std::vector<NewFact> facts_;
  std::vector<Seed> seeds_;
  std::size_t runStart_ = 0;   // first seed of the run being added
  std::vector<Seed> earlier_;  // the fact's earlier runs, while one is merged in
  bool started_ = false;
  std::int64_t band_ = 0;  // the priority being handed out
  std::size_t at_ = 0;     // the fact whose turn it is in this band
};

}  // namespace vt
