// The agenda of one Shoot.
#include "Agenda.h"

#include <algorithm>

namespace vt {

// Gathers matches and sorts them into firing order. The facts of all matches lie in one pool with
// their arrival numbers at the same positions beside it; a match keeps the offset of its run, and
// its rule's variable count gives the length. Sorting moves only the matches, so the offsets stay
// valid.
void Agenda::add(Rule* rule, FactRecord* const* bound, std::uint64_t newest) {
  const std::size_t n = rule->vars.size();
  matches_.push_back({rule, newest, bindings_.size()});
  for (std::size_t v = 0; v < n; ++v) {
    bindings_.push_back(bound[v]);
    seqs_.push_back(bound[v]->seq);
  }
}

void Agenda::sort() {
  std::sort(matches_.begin(), matches_.end(), [this](const Match& a, const Match& b) {
    if (a.rule != b.rule || a.newest != b.newest) {
      return firesBefore(a, b.rule->priority, b.newest, b.rule->order);
    }
    // Same rule here, so both runs have n entries.
    const std::size_t n = a.rule->vars.size();
    return std::lexicographical_compare(seqs_.begin() + a.offset, seqs_.begin() + a.offset + n,
                                        seqs_.begin() + b.offset, seqs_.begin() + b.offset + n);
  });
}

void Agenda::clear() {
  matches_.clear();
  bindings_.clear();
  seqs_.clear();
}

}  // namespace vt
