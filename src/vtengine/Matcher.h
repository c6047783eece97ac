// Finds the matches of a rule in which a given fact, bound to a given
// variable, is the newest fact: every other variable takes an older fact of
// its alpha memory, through a hash index where the plan has one.
#pragma once

#include <string>

#include "Agenda.h"
#include "Rule.h"
#include "WorkingMemory.h"

namespace vt {

class Matcher {
 public:
  explicit Matcher(Agenda& agenda) : agenda_(agenda) {}

  // Returns the number of matches added to the agenda.
  std::size_t seed(Rule& rule, int var, FactRecord* fact);
  // Whether the last seed's first step, a look-up, found no fact older than
  // the seed: what else starts with that look-up finds none either.
  bool foundNoPartner() const { return noPartner_; }

 private:
  void extend(std::size_t step);
  void bind(std::size_t step, FactRecord* fact);

  FieldIndex::Range lookUp(std::size_t stepNo, const JoinStep& step);
  const FieldIndex::Entry* findByValue(const JoinStep& step);

  Agenda& agenda_;
  // The last index entries found by value (a probe that is not a stable
  // field, so not keyed by its fact): an entry found stays valid while its
  // index's shape does.
  struct Found {
    const FieldIndex* index = nullptr;
    std::uint64_t shape = 0;
    Kind kind = Kind::Void;
    std::int64_t i = 0;
    std::string s;
    const FieldIndex::Entry* entry = nullptr;
  };
  static constexpr std::size_t kFound = 4;
  Found found_[kFound];
  std::size_t nextFound_ = 0;
  // Per step, the facts its look-up last found in this seed's search: a
  // later step probing with a fact bound before it finds the same ones for
  // every binding in between (no fact leaves while the search runs).
  struct Memo {
    std::uint64_t search = 0;  // of searches_
    const FactRecord* probe = nullptr;
    FieldIndex::Range range;
  };
  Memo memo_[kMaxVars];
  std::uint64_t searches_ = 0;
  Rule* rule_ = nullptr;
  const SeedPlan* plan_ = nullptr;
  std::uint64_t newest_ = 0;
  int seedVar_ = -1;
  std::size_t matches_ = 0;
  bool noPartner_ = false;
  FactRecord* bound_[kMaxVars] = {};
  void* objects_[kMaxVars] = {};
};

}  // namespace vt
