// Which rules a new fact of one alpha memory can seed, as a set of bits over
// the memory's seeding plans in firing order (priority descending, then
// registration, then variable), fixed when the router is built.
//
// Most plans start by joining the new fact, through a field index, with a
// partner memory; the router groups such plans by index and probing field,
// and each group by partner, with one bit mask per partner. A new fact looks
// up its value once per group and takes the masks of the partners that hold
// a fact with that value; the other plans it takes directly. The tests a plan
// runs on the new fact alone, against constants, on state that stays the same
// while it is held, are shared: each has the mask of the plans that run it,
// so that the lazy agenda runs it once per fact, when the first of them is
// due, and drops them all if it fails. So a fact costs a few words per 64
// plans of its memory and one look-up or test per distinct partner or test,
// not a step per rule that names its kind.
//
// Built by the alpha memory when its first rule is linked, and kept up to
// date as further rules are (a rule's plans take their places in firing
// order): registering rules does the work, not the first Shoot. A router
// rebuilt after a rule left, or for a Shoot in which rules not yet shot look
// at every held fact, leaves those rules out. Used by the engine's thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Rule.h"

namespace vt {

class AlphaMemory;
class FieldIndex;
struct FactRecord;

class SeedRouter {
 public:
  using Seed = std::pair<Rule*, int>;  // rule, variable the new fact binds

  // The router of `users`, leaving out the fresh rules unless `withFresh`.
  SeedRouter(const std::vector<Seed>& users, bool withFresh);
  // Adds a seed in its place in firing order: the bits of the seeds after it move up by one.
  void add(const Seed& seed);

  // What the firing order reads of a seed, kept beside the seeds: the lazy
  // agenda compares seeds without reaching into their rules.
  struct Rank {
    std::int64_t priority;
    std::uint64_t order;
    int var;
  };
  // Whether seed a fires before seed b, for the same newest fact.
  static bool firesBefore(const Rank& a, const Rank& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.order != b.order) return a.order < b.order;
    return a.var < b.var;
  }

  // Words in a set of bits over the seeds.
  std::size_t words() const { return direct_.size(); }
  const Seed& seed(std::size_t k) const { return ordered_[k]; }
  const Rank& rank(std::size_t k) const { return ranks_[k]; }

  // Sets in `marks` (words() words) the bit of every plan that may match
  // with `fact` as its newest fact, but for its shared tests.
  void route(FactRecord* fact, std::uint64_t* marks) const;

  // The shared tests: how many, the ones seed k runs [first, last), whether
  // one holds for a fact (runs fact methods; a test that throws is left to
  // the matcher, which meets the fault where it always has), and the seeds
  // that run it.
  std::size_t sharedTests() const { return tests_.size(); }
  const std::uint32_t* testsOf(std::size_t k, const std::uint32_t*& last) const {
    last = testList_.data() + testStart_[k + 1];
    return testList_.data() + testStart_[k];
  }
  bool passes(std::size_t test, const FactRecord* fact) const;
  const std::uint64_t* testMask(std::size_t test) const {
    return masks_.data() + tests_[test].mask * words();
  }

  // The plans of rules whose matches are built when a Shoot starts (their
  // tests read state that actions change); null when there are none.
  const std::uint64_t* eager() const { return anyEager_ ? eager_.data() : nullptr; }

  // The plans whose first look-up is the one of seed k (the same index, the
  // same field of the new fact, the same partner memory); null if seed k
  // starts otherwise. Once that look-up finds no older fact, none of them
  // can match this Shoot: facts only leave while it runs.
  const std::uint64_t* sameLookUp(std::size_t k) const {
    return lookUpMask_[k] < 0 ? nullptr : masks_.data() + static_cast<std::size_t>(lookUpMask_[k]) * words();
  }

 private:
  struct Partner {
    const AlphaMemory* memory;
    int member;        // its number in the group's index
    std::size_t mask;  // its mask's number in masks_
  };
  // While every partner's number has a bit in the index's entries, the
  // partners an entry holds facts of are read from its bits: a few words
  // whatever the entry's length. Otherwise the entry is merged with them.
  struct Group {
    FieldIndex* index;
    const FieldDesc* probe;           // the new fact's field that is looked up
    std::vector<Partner> partners;    // sorted by memory
    std::uint64_t memberBits = 0;     // the partners' numbers
    std::vector<std::size_t> maskOf;  // the partners' masks by number, if byBits
    bool byBits = true;
  };
  // A test on the new fact alone, as variable 0, and the plans that run it.
  struct SharedTest {
    Test test;
    std::size_t mask;  // its mask's number in masks_
  };

  // Sets the bits of seed k; `tests` gets its shared tests.
  void setBits(std::size_t k, std::vector<std::uint32_t>& tests);
  std::size_t addMask();  // a clear mask, by its number
  void addSharedTests(std::size_t k, std::vector<std::uint32_t>& list);

  std::vector<Seed> ordered_;  // every seed, in firing order
  std::vector<Rank> ranks_;    // theirs
  std::vector<Group> groups_;
  std::vector<SharedTest> tests_;
  std::vector<std::uint32_t> testList_;   // the shared tests of seed k: from testStart_[k] ...
  std::vector<std::uint32_t> testStart_;  // ... to testStart_[k + 1]
  std::vector<std::uint64_t> masks_;      // words() words per partner and per shared test
  std::vector<std::int64_t> lookUpMask_;  // per seed: the number of its partner's mask, or -1
  std::vector<std::uint64_t> direct_;     // the seeds every new fact tries
  std::vector<std::uint64_t> eager_;
  bool anyEager_ = false;
};

}  // namespace vt
