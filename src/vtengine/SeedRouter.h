// Which rules a new fact of one alpha memory can seed. Most plans start by
// joining the new fact, through a field index, with a partner memory; the
// router groups such plans by index and probing field, and each group by
// partner. A new fact then looks up its value once per group and seeds only
// the rules whose partner holds a fact with that value; the other plans it
// seeds directly.
#pragma once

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

  // Calls visit(rule, var) for every plan that may match with `fact` as its newest fact.
  template <class Visit>
  void route(FactRecord* fact, Visit&& visit) const;

 private:
  struct Partner {
    const AlphaMemory* memory;
    std::vector<Seed> seeds;
  };
  struct Group {
    FieldIndex* index;
    const FieldDesc* probe;         // the new fact's field that is looked up
    std::vector<Partner> partners;  // sorted by memory
  };

  std::vector<Group> groups_;
  std::vector<Seed> direct_;
};

}  // namespace vt

#include "WorkingMemory.h"

namespace vt {

template <class Visit>
void SeedRouter::route(FactRecord* fact, Visit&& visit) const {
  for (const Seed& s : direct_) visit(s.first, s.second);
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
      for (const Seed& s : it->seeds) visit(s.first, s.second);
    }
  }
}

}  // namespace vt
