// Finds the matches of a rule in which a given fact, bound to a given
// variable, is the newest fact: every other variable takes an older fact of
// its alpha memory, through a hash index where the plan has one.
#pragma once

#include "Agenda.h"
#include "Rule.h"
#include "WorkingMemory.h"

namespace vt {

class Matcher {
 public:
  Matcher(Agenda& agenda, const WorkingMemory& memory) : agenda_(agenda), memory_(memory) {}

  // Returns the number of matches added to the agenda.
  std::size_t seed(Rule& rule, int var, FactRecord* fact);
  // Whether the last seed's first step, a look-up, found no fact older than
  // the seed: what else starts with that look-up finds none either.
  bool foundNoPartner() const { return noPartner_; }

 private:
  void extend(std::size_t step);
  void bind(std::size_t step, FactRecord* fact);

  FieldIndex::Range lookUp(const JoinStep& step);

  Agenda& agenda_;
  const WorkingMemory& memory_;
  // The last index entry found: the rules a new fact seeds mostly probe the
  // same index with the same value (one of its fields), so it is found once.
  // Valid while no fact comes or goes: a removal may free the entry, or the
  // text the value points at.
  std::uint64_t lastChanges_ = 0;
  const FieldIndex* lastIndex_ = nullptr;
  Value lastValue_;
  const FieldIndex::Entry* lastEntry_ = nullptr;
  Rule* rule_ = nullptr;
  const SeedPlan* plan_ = nullptr;
  std::uint64_t newest_ = 0;
  int seedVar_ = -1;
  std::size_t found_ = 0;
  bool noPartner_ = false;
  FactRecord* bound_[kMaxVars] = {};
  void* objects_[kMaxVars] = {};
};

}  // namespace vt
