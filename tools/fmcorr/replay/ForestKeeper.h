// The correlation forest of a replay, gathered for the summary (and the
// report) as records are handed back, and kept no larger than they need. A
// root's tree is complete when the root retires: it masks only while it is a
// fact, and the alarms it masks leave at once (the rule removes them), so they
// and their own trees are handed back before it. Trees that cannot be among
// those shown are then dropped: beyond the summary's, the report's page lists
// the largest trees up to its limits of roots and bytes, and is told of each
// tree dropped. Alarms that come with roots of their own (root_id in the
// input) may hang under any alarm at any time: such a forest is kept whole.
// It follows the replay as one of its observers, and gives the page (the
// report's) each alarm of the forest as it is handed back. Hears the replay
// on the writer's side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/AlmRecord.h"
#include "replay/ForestPage.h"
#include "replay/ReplayObserver.h"
#include "replay/Summary.h"

namespace fmcorr {

class ForestKeeper : public ReplayObserver {
 public:
  // Fills the forest of `stats` (children, maskedBy, describe, masked,
  // rootsDropped) for `shown`, and for `page` when there is one (it must
  // outlive the keeper); `keepAll`: drop nothing.
  ForestKeeper(ReplayStats& stats, const ForestChoice& shown, bool keepAll, ForestPage* page = nullptr);

  // A record handed back: described when it is in the forest (and given to
  // the page), and put under its roots the first time it comes with roots.
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) override;
  // The first rule to mask an alarm under a root stays.
  void onMasked(long root, long csn, long rule) override;
  // A fact retired, its records handed back: a root's tree is complete.
  void onRetired(long csn) override;

 private:
  // Whether `record` is in the forest.
  bool handedBack(const Korvufm::AlmRecord_t& record);
  // Alarms under `root`; `holdsShown` when the tree --root asks for is in it.
  std::size_t treeSize(long root, bool& holdsShown) const;
  // Whether the smallest tree kept can be dropped.
  bool smallestUnneeded() const;
  void dropTree(long root);

  struct Tree {
    std::size_t size;  // alarms under the root
    long root;
    std::size_t pageBytes;  // what the page takes to list it (0 without a page)
  };
  struct LargerFirst {
    bool operator()(const Tree& a, const Tree& b) const {
      return a.size != b.size ? a.size > b.size : a.root < b.root;
    }
  };

  ReplayStats& stats_;
  const ForestChoice shown_;
  const std::size_t keep_;  // complete trees kept for the largest the summary shows
  const bool keepAll_;
  ForestPage* const page_;
  std::size_t pageBytes_ = 0;                            // Tree::pageBytes of the complete trees kept
  std::unordered_set<long> maskedSeen_;                  // masked alarms not yet retired
  std::unordered_map<long, std::vector<long>> parents_;  // masked CSN -> its roots still kept
  std::set<Tree, LargerFirst> largest_;                  // the complete trees kept
};

}  // namespace fmcorr
