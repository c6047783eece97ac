// The correlation forest of a replay, gathered for the summary as records are
// handed back, and kept no larger than the summary needs. A root's tree is
// complete when the root retires: it masks only while it is a fact, and the
// alarms it masks leave at once (the rule removes them), so they and their
// own trees are handed back before it. Trees that cannot be among those shown
// are then dropped. Alarms that come with roots of their own (root_id in the
// input) may hang under any alarm at any time: such a forest is kept whole.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Summary.h"
#include "host/AlmRecord.h"

namespace fmcorr {

class ForestKeeper {
 public:
  // Fills the forest of `stats` (children, maskedBy, describe, masked,
  // rootsDropped) for `shown`; `keepAll`: drop nothing.
  ForestKeeper(ReplayStats& stats, const ForestChoice& shown, bool keepAll);

  // A record handed back: described when it is in the forest (then true),
  // and put under its roots the first time it comes with roots.
  bool handedBack(const Korvufm::AlmRecord_t& record);
  // The engines' (root, masked) -> rule since the last call, moved here.
  void takeMaskedBy(std::map<std::pair<long, long>, long>& maskedBy);
  // A fact retired, its records handed back: a root's tree is complete.
  void retired(long csn);

 private:
  // Alarms under `root`; `holdsShown` when the tree --root asks for is in it.
  std::size_t treeSize(long root, bool& holdsShown) const;
  void dropTree(long root);

  struct LargerFirst {
    bool operator()(const std::pair<std::size_t, long>& a, const std::pair<std::size_t, long>& b) const {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
  };

  ReplayStats& stats_;
  const ForestChoice shown_;
  const std::size_t keep_;  // complete trees kept for the largest shown
  const bool keepAll_;
  std::unordered_set<long> maskedSeen_;  // masked alarms not yet retired
  std::unordered_map<long, std::vector<long>> parents_;  // masked CSN -> its roots still kept
  std::set<std::pair<std::size_t, long>, LargerFirst> largest_;  // (size, root) of complete trees kept
};

}  // namespace fmcorr
