// Matches waiting to fire in one Shoot, and their order: higher PRIORITY
// first; then the match whose newest fact arrived first; then the rule
// registered first; then by the arrival of the bound facts, variable by
// variable in declaration order.
#pragma once

#include <cstdint>
#include <vector>

#include "Rule.h"
#include "WorkingMemory.h"

namespace vt {

class Agenda {
 public:
  struct Match {
    Rule* rule;
    std::uint64_t newest;  // arrival number of the newest bound fact
    std::size_t offset;    // first bound fact in the binding pool
  };

  void add(Rule* rule, FactRecord* const* bound, std::uint64_t newest);
  void sort();
  // Whether `m` fires before the matches of another rule with that priority,
  // registration number and newest fact.
  static bool firesBefore(const Match& m, std::int64_t priority, std::uint64_t newest, std::uint64_t order) {
    if (m.rule->priority != priority) return m.rule->priority > priority;
    if (m.newest != newest) return m.newest < newest;
    return m.rule->order < order;
  }
  void clear();
  bool empty() const { return matches_.empty(); }
  std::size_t size() const { return matches_.size(); }
  const Match& at(std::size_t k) const { return matches_[k]; }
  FactRecord* const* facts(const Match& m) const { return &bindings_[m.offset]; }

 private:
  std::vector<Match> matches_;
  std::vector<FactRecord*> bindings_;
  std::vector<std::uint64_t> seqs_;  // arrival numbers of the bindings, fixed when added
};

}  // namespace vt
