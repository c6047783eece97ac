// Which rules a new fact of one alpha memory can seed. Most plans start by
// joining the new fact, through a field index, with a partner memory; the
// router groups such plans by index and probing field, and each group by
// partner. A new fact then looks up its value once per group and seeds only
// the rules whose partner holds a fact with that value; the other plans it
// seeds directly. The seeds come out in firing order (priority descending,
// then registration, then variable), fixed when the router is built, so that
// a Shoot need not sort them.
#pragma once

#include <algorithm>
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

  explicit SeedRouter(const std::vector<Seed>& users);

  // Whether seed a fires before seed b, for the same newest fact.
  static bool firesBefore(const Seed& a, const Seed& b) {
    if (a.first->priority != b.first->priority) return a.first->priority > b.first->priority;
    if (a.first->order != b.first->order) return a.first->order < b.first->order;
    return a.second < b.second;
  }

  // Calls visit(rule, var) for every plan that may match with `fact` as its
  // newest fact, in firing order.
  template <class Visit>
  void route(FactRecord* fact, Visit&& visit) const;

 private:
  struct Partner {
    const AlphaMemory* memory;
    std::vector<std::uint32_t> seeds;  // positions in ordered_
  };
  struct Group {
    FieldIndex* index;
    const FieldDesc* probe;         // the new fact's field that is looked up
    std::vector<Partner> partners;  // sorted by memory
  };

  std::vector<Seed> ordered_;  // every seed, in firing order
  std::vector<Group> groups_;
  // Bits over ordered_: the seeds every new fact tries, and those of the fact being routed.
  std::vector<std::uint64_t> direct_;
  mutable std::vector<std::uint64_t> marks_;
};

}  // namespace vt

#include "WorkingMemory.h"

namespace vt {

template <class Visit>
void SeedRouter::route(FactRecord* fact, Visit&& visit) const {
  marks_.assign(direct_.begin(), direct_.end());
  for (const Group& g : groups_) {
    const FieldIndex::Entry* entry = g.index->find(indexKeyOf(g.probe->get(fact->object)));
    if (!entry) continue;
    const AlphaMemory* previous = nullptr;
    for (const FieldIndex::Held& held : *entry) {  // ordered by memory: each memory once
      if (held.memory == previous) continue;
      previous = held.memory;
      auto it = std::lower_bound(g.partners.begin(), g.partners.end(), held.memory,
                                 [](const Partner& p, const AlphaMemory* m) { return p.memory < m; });
      if (it == g.partners.end() || it->memory != held.memory) continue;
      for (std::uint32_t k : it->seeds) marks_[k / 64] |= std::uint64_t{1} << (k % 64);
    }
  }
  for (std::size_t word = 0; word < marks_.size(); ++word) {
    for (std::uint64_t bits = marks_[word]; bits != 0; bits &= bits - 1) {
      const Seed& s = ordered_[word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))];
      visit(s.first, s.second);
    }
  }
}

}  // namespace vt
