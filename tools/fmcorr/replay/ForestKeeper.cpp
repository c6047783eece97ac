// Gathering the correlation forest, and dropping the trees no summary shows.
#include "replay/ForestKeeper.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

namespace fmcorr {

ForestKeeper::ForestKeeper(ReplayStats& stats, const ForestChoice& shown, bool keepAll, ForestPage* page)
    : stats_(stats),
      shown_(shown),
      // With --root only that tree is shown.
      keep_(shown.root >= 0 ? 0 : static_cast<std::size_t>(std::max(0L, shown.roots))),
      keepAll_(keepAll),
      page_(page) {}

bool ForestKeeper::handedBack(const Korvufm::AlmRecord_t& alarm) {
  const long csn = alarm.getLogId();
  const std::string& roots = alarm.getRootId();
  // Only the alarms of the forest are described: a root is handed back
  // after the alarms it masked, while its children are already listed.
  const bool inForest = !roots.empty() || stats_.children.count(csn);
  if (inForest) {
    stats_.describe.emplace(
        csn, std::to_string(alarm.getGroupId()) + "/" + std::to_string(alarm.getAlarmId()) + " " +
                 alarm.strNeFdn +
                 (alarm.strFdn.empty() || alarm.strFdn == alarm.strNeFdn ? "" : " " + alarm.strFdn));
  }
  if (roots.empty() || !maskedSeen_.insert(csn).second) return inForest;
  ++stats_.masked;
  for (std::size_t start = 0; start <= roots.size();) {
    std::size_t comma = roots.find(',', start);
    if (comma == std::string::npos) comma = roots.size();
    if (comma > start) {
      const long root = std::atol(roots.c_str() + start);
      if (stats_.children[root].insert(csn).second && !keepAll_) parents_[csn].push_back(root);
    }
    start = comma + 1;
  }
  return inForest;
}

void ForestKeeper::onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) {
  if (handedBack(record) && page_) page_->onForestAlarm(record, atMillis);
}

void ForestKeeper::onMasked(long root, long csn, long rule) {
  stats_.maskedBy.emplace(std::make_pair(root, csn), rule);
}

void ForestKeeper::onRetired(long csn) {
  // Its records are all handed back now: none of them can count again.
  maskedSeen_.erase(csn);
  if (keepAll_ || !stats_.children.count(csn) || parents_.count(csn)) return;  // no root of a tree
  bool holdsShown = false;
  const std::size_t size = treeSize(csn, holdsShown);
  if (holdsShown) return;  // kept whole for --root
  const std::size_t pageBytes = page_ ? page_->listedBytes(csn, stats_.children) : 0;
  largest_.insert({size, csn, pageBytes});
  pageBytes_ += pageBytes;
  while (smallestUnneeded()) {
    const auto smallest = std::prev(largest_.end());
    const long dropped = smallest->root;
    pageBytes_ -= smallest->pageBytes;
    largest_.erase(smallest);
    dropTree(dropped);
    ++stats_.rootsDropped;
  }
}

// The summary shows its keep_ largest trees, the page the largest
// until its limit of roots or of bytes: the smallest tree kept is not needed
// when the larger ones alone take all the page's bytes, as the page lists
// them before it.
bool ForestKeeper::smallestUnneeded() const {
  if (largest_.size() <= keep_) return false;
  if (!page_) return true;
  if (largest_.size() > std::max(keep_, page_->rootsListed())) return true;
  return pageBytes_ - std::prev(largest_.end())->pageBytes >= page_->listedDataBytes();
}

std::size_t ForestKeeper::treeSize(long root, bool& holdsShown) const {
  std::unordered_set<long> seen{root};
  std::vector<long> open{root};
  holdsShown = root == shown_.root;
  while (!open.empty()) {
    const long csn = open.back();
    open.pop_back();
    auto found = stats_.children.find(csn);
    if (found == stats_.children.end()) continue;
    for (long child : found->second) {
      if (!seen.insert(child).second) continue;
      holdsShown = holdsShown || child == shown_.root;
      open.push_back(child);
    }
  }
  return seen.size() - 1;
}

// The root and every alarm under it that no other kept root holds; the
// page forgets them too, a masked one with the rule that masked it under
// the root it was dropped with.
void ForestKeeper::dropTree(long root) {
  if (page_) page_->onTreeDropped(root, stats_.children, stats_.maskedBy);
  struct Doomed {
    long csn;
    bool masked;
    long rule;
  };
  std::vector<Doomed> doomed{{root, false, 0}};
  while (!doomed.empty()) {
    const Doomed alarm = doomed.back();
    const long csn = alarm.csn;
    doomed.pop_back();
    stats_.describe.erase(csn);
    if (page_) page_->forget(csn, alarm.masked, alarm.rule);
    auto found = stats_.children.find(csn);
    if (found != stats_.children.end()) {
      for (long child : found->second) {
        auto up = parents_.find(child);
        if (up == parents_.end()) continue;
        up->second.erase(std::remove(up->second.begin(), up->second.end(), csn), up->second.end());
        if (!up->second.empty()) continue;
        parents_.erase(up);
        auto rule = stats_.maskedBy.find({csn, child});
        doomed.push_back({child, true, rule == stats_.maskedBy.end() ? 0 : rule->second});
      }
      stats_.children.erase(found);
    }
    auto rules = stats_.maskedBy.lower_bound({csn, std::numeric_limits<long>::min()});
    while (rules != stats_.maskedBy.end() && rules->first.first == csn) rules = stats_.maskedBy.erase(rules);
  }
}

}  // namespace fmcorr
