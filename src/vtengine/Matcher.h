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
  explicit Matcher(Agenda& agenda) : agenda_(agenda) {}

  // Returns the number of matches added to the agenda.
  std::size_t seed(Rule& rule, int var, FactRecord* fact);

 private:
  void extend(std::size_t step);

  Agenda& agenda_;
  Rule* rule_ = nullptr;
  const SeedPlan* plan_ = nullptr;
  std::uint64_t newest_ = 0;
  int seedVar_ = -1;
  std::size_t found_ = 0;
  FactRecord* bound_[kMaxVars] = {};
  void* objects_[kMaxVars] = {};
};

}  // namespace vt
