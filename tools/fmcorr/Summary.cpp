// The replay summary and the correlation forest.
#include "Summary.h"

#include <algorithm>
#include <iomanip>

namespace fmcorr {

namespace {

// Limits for the listing only; the sizes and the root count in the summary cover the whole forest.
const std::size_t kTreesShown = 10;
const std::size_t kChildrenShown = 8;

// An alarm that was never described, for instance a root that was not handed back, appears as its
// CSN alone.
std::string label(const ReplayStats& stats, long csn) {
  auto found = stats.describe.find(csn);
  return "csn " + std::to_string(csn) + (found == stats.describe.end() ? "" : "  " + found->second);
}

// Alarms under a root, counting those under its masked children too.
std::size_t treeSize(const ReplayStats& stats, long root, std::set<long>& seen) {
  // The caller puts the root itself into seen, so a chain leading back to it ends there. With 1
  // over 2 and 3, and both of these over 4, the size is 3: alarm 4 is counted once, under 2.
  auto found = stats.children.find(root);
  if (found == stats.children.end()) return 0;
  std::size_t size = 0;
  for (long child : found->second) {
    if (!seen.insert(child).second) continue;
    size += 1 + treeSize(stats, child, seen);
  }
  return size;
}

// Prints depth first, each level two blanks further in. It shares seen over the whole tree, so an
// alarm under several parents is printed once, at the first place reached.
void printTree(std::ostream& out, const ReplayStats& stats, long csn, int depth, std::set<long>& seen) {
  auto found = stats.children.find(csn);
  if (found == stats.children.end()) return;
  std::size_t shown = 0;
  for (long child : found->second) {
    // Tested before the child is marked as seen, so a child cut off here can still be printed
    // under another parent. Exactly eight children give no "more" line.
    if (shown == kChildrenShown) {
      out << std::string(2 * depth + 2, ' ') << "... " << (found->second.size() - shown) << " more\n";
      break;
    }
    // Alarms already printed do not use up one of the eight places.
    if (!seen.insert(child).second) continue;
    out << std::string(2 * depth + 2, ' ') << "└ " << label(stats, child) << "\n";
    ++shown;
    printTree(out, stats, child, depth + 1, seen);
  }
}

}  // namespace

void printSummary(std::ostream& out, const ReplayStats& stats) {
  long fired = 0;
  // The map holds one entry per rule that fired, so its size printed below is the number of rules,
  // while this sum is the number of firings.
  for (const auto& rule : stats.firingsByRule) fired += rule.second;
  out << "alarms read          " << stats.read << "\n"
      << "records handed back  " << stats.handedBack << "\n"
      << "masked               " << stats.masked << "\n"
      << "discarded            " << stats.discarded << "\n"
      << "clear records added  " << stats.clearsAdded << "\n"
      << "rule firings         " << fired << " (" << stats.firingsByRule.size() << " rules fired)\n"
      << "correlation IDs      " << stats.idsQueued << " stored (result " << stats.storeResult << ")\n"
      << "alarms per second    " << std::fixed << std::setprecision(0)
      << (stats.wallSeconds > 0 ? stats.read / stats.wallSeconds : 0.0) << " (" << std::setprecision(2)
      << stats.wallSeconds << " s)\n";

  // Copied into a vector because the map is ordered by rule ID and cannot be sorted by count.
  std::vector<std::pair<long, long>> busiest(stats.firingsByRule.begin(), stats.firingsByRule.end());
  std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) {
    // Equal counts fall back to the lower rule ID, so the same replay gives the same order each
    // time.
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (!busiest.empty()) out << "busiest rules\n";
  for (std::size_t i = 0; i < busiest.size() && i < 10; ++i) {
    out << "  rule " << std::setw(6) << busiest[i].first << "  " << busiest[i].second << " firings\n";
  }

  // Roots: alarms that masked others and were not masked themselves.
  std::set<long> maskedSet;
  // The union of all child sets; a key of children that also appears here is an inner node and is
  // listed within another tree.
  for (const auto& root : stats.children) maskedSet.insert(root.second.begin(), root.second.end());
  std::vector<std::pair<std::size_t, long>> trees;
  for (const auto& root : stats.children) {
    if (maskedSet.count(root.first)) continue;
    std::set<long> seen{root.first};
    // Size first and root second, the order in which the sort below compares them.
    trees.emplace_back(treeSize(stats, root.first, seen), root.first);
  }
  std::sort(trees.begin(), trees.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (trees.empty()) return;
  out << "correlation forest (" << trees.size() << " roots, the largest first)\n";
  for (std::size_t i = 0; i < trees.size() && i < kTreesShown; ++i) {
    out << "  " << label(stats, trees[i].second) << "  [" << trees[i].first << " masked]\n";
    // A fresh set is needed, since treeSize() has filled the other one and nothing would be
    // printed with it.
    std::set<long> seen{trees[i].second};
    printTree(out, stats, trees[i].second, 1, seen);
  }
  if (trees.size() > kTreesShown) out << "  ... " << (trees.size() - kTreesShown) << " more roots\n";
}

}  // namespace fmcorr
