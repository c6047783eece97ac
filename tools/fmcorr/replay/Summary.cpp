// The replay summary and the correlation forest.
#include "replay/Summary.h"

#include <algorithm>
#include <iomanip>

#include "host/ResultCode.h"
#include "replay/RuleNames.h"
#include "rules/RuleLint.h"
#include "vtengine/VtText.h"

namespace ResultCode = Korvufm::ResultCode;

namespace fmcorr {

namespace {

// Turns the figures of a ReplayStats into the text summary, ending with the correlation forest,
// and puts result codes into words. The forest is a graph rather than a strict tree, since an
// alarm can be masked under several roots. Both the counting and the printing walk therefore carry
// a set of CSNs already met, which their caller seeds with the root. The walks only read the
// stats, which must be complete before the summary is printed.
const std::size_t kChildrenShown = 8;
const std::size_t kBusiestShown = 10;
const std::size_t kNeverFiredShown = 10;

// An alarm without a description is shown by its CSN alone. The description passes through
// printableText before it reaches the output.
std::string label(const ReplayStats& stats, long csn) {
  auto found = stats.describe.find(csn);
  return "csn " + std::to_string(csn) +
         (found == stats.describe.end() ? "" : "  " + vt::printableText(found->second));
}

// Alarms under a root, counting those under its masked children too.
std::size_t treeSize(const ReplayStats& stats, long root, std::set<long>& seen) {
  // An alarm that masked nothing adds no more than itself, which its parent has already counted;
  // this ends the recursion.
  auto found = stats.children.find(root);
  if (found == stats.children.end()) return 0;
  std::size_t size = 0;
  for (long child : found->second) {
    // Each alarm counts once per tree, and a ring of masks cannot recurse for ever. If 1 masks 2
    // and 3, and 2 masks 3 as well, 3 is counted under 2 and skipped under 1, giving 2 and not 3.
    if (!seen.insert(child).second) continue;
    size += 1 + treeSize(stats, child, seen);
  }
  return size;
}

// `shown` children of each alarm at most (0: all).
void printTree(std::ostream& out, const ReplayStats& stats, long csn, int depth, std::set<long>& seen,
               std::size_t shown) {
  auto found = stats.children.find(csn);
  if (found == stats.children.end()) return;
  std::size_t printed = 0;
  for (long child : found->second) {
    // The limit holds for each alarm's own children, not for the whole tree. With a limit of 8 and
    // 11 children not met before, eight are printed and the ninth turn writes "... 3 more"; with
    // exactly 8 the loop ends without that line.
    if (shown != 0 && printed == shown) {
      out << std::string(2 * depth + 2, ' ') << "... " << (found->second.size() - printed) << " more\n";
      break;
    }
    // An alarm reached a second time in this tree is not printed again, which also stops a ring of
    // masks.
    if (!seen.insert(child).second) continue;
    out << std::string(2 * depth + 2, ' ') << "└ " << label(stats, child);
    // The rule is looked up by the pair of root and child, because the same alarm may be masked by
    // another rule under another root.
    auto rule = stats.maskedBy.find({csn, child});
    if (rule != stats.maskedBy.end()) out << "  (by " << ruleWithName(stats.ruleNames, rule->second) << ")";
    out << "\n";
    ++printed;
    printTree(out, stats, child, depth + 1, seen, shown);
  }
}

void printLegend(std::ostream& out) {
  out << "  (csn CSN  GROUP/ALARM NE [FDN]: an alarm, its kind as group ID/alarm ID, its NE and object;\n"
      << "   └ masked under the alarm above, (by rule N) by that rule; [N masked] the alarms under a root)\n";
}

void printForest(std::ostream& out, const ReplayStats& stats, const ForestChoice& forest) {
  // The stats map each root to its children; this is the reverse, needed to tell whether an alarm
  // is itself masked.
  std::map<long, std::set<long>> parents;  // masked CSN -> its roots
  for (const auto& root : stats.children) {
    for (long child : root.second) parents[child].insert(root.first);
  }
  // The lookup with [] would add an empty entry for an unmasked CSN, so both uses ask only when
  // `masked` is true.
  auto rootsOf = [&](long csn) {
    std::string text;
    for (long root : parents[csn]) text += (text.empty() ? "" : ", ") + std::to_string(root);
    return text;
  };

  // A CSN of 0 or more asks for one tree, which is shown even when its alarm is masked under
  // others; `roots` is not consulted then.
  if (forest.root >= 0) {
    const bool masked = parents.count(forest.root) != 0;
    if (stats.children.count(forest.root) == 0) {
      out << "correlation forest: csn " << forest.root << " masked no alarm"
          << (masked ? " (it is masked under " + rootsOf(forest.root) + ")" : std::string()) << "\n";
      return;
    }
    // The root starts in the set so that a ring leading back to it neither counts nor prints it as
    // its own child.
    std::set<long> seen{forest.root};
    const std::size_t size = treeSize(stats, forest.root, seen);
    out << "correlation forest under csn " << forest.root
        << (masked ? " (itself masked under " + rootsOf(forest.root) + ")" : std::string()) << "\n";
    printLegend(out);
    out << "  " << label(stats, forest.root) << "  [" << size << " masked]\n";
    // treeSize has filled the set with the whole tree. Without this reset printTree would take
    // every child for one already shown and print nothing.
    seen = {forest.root};
    // Depth 1 indents the direct children by four spaces, two more than the root's own line. The
    // limit of 0 prints the tree whole.
    printTree(out, stats, forest.root, 1, seen, 0);
    return;
  }

  // Roots: alarms that masked others and were not masked themselves.
  std::vector<std::pair<std::size_t, long>> trees;
  for (const auto& root : stats.children) {
    if (parents.count(root.first)) continue;
    // A fresh set for each tree lets an alarm masked under two roots count in both.
    std::set<long> seen{root.first};
    trees.emplace_back(treeSize(stats, root.first, seen), root.first);
  }
  // The largest tree comes first, and equal sizes go by the lower CSN, so the order is the same on
  // each run.
  std::sort(trees.begin(), trees.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  // Leaving here for a count of 0 or less also keeps a negative number out of the unsigned cast
  // below.
  if (trees.empty() || forest.roots <= 0) return;
  const std::size_t shown = std::min(trees.size(), static_cast<std::size_t>(forest.roots));
  const std::size_t roots = trees.size() + static_cast<std::size_t>(stats.rootsDropped);
  out << "correlation forest (" << counted(roots, "root") << ", the largest first)\n";
  printLegend(out);
  for (std::size_t i = 0; i < shown; ++i) {
    out << "  " << label(stats, trees[i].second) << "  [" << trees[i].first << " masked]\n";
    std::set<long> seen{trees[i].second};
    printTree(out, stats, trees[i].second, 1, seen, kChildrenShown);
  }
  if (roots > shown) out << "  ... " << counted(roots - shown, "more root") << "\n";
}

}  // namespace

// A code outside the cases still gives a text, with its number in it.
std::string resultInWords(long code) {
  switch (code) {
    case ResultCode::kSuccess:
      return "success";
    case ResultCode::kPartlyFailed:
      return "partly failed";
    case ResultCode::kFailed:
      return "failed";
    case ResultCode::kAlarmKindsTooLong:
      return "a text of its alarm kinds is too long";
    case ResultCode::kCsnTableWriteFailed:
      return "the temporary CSN table could not be written";
    case ResultCode::kRuleEngineRefused:
      return "the rule engine refused its text";
    default:
      return "result code " + std::to_string(code);
  }
}

void printSummary(std::ostream& out, const ReplayStats& stats, const ForestChoice& forest) {
  // The server does not load them: one line, however many.
  if (!stats.rulesDisabled.empty()) {
    out << "rules disabled       " << stats.rulesDisabled.size() << ", skipped";
    for (std::size_t i = 0; i < stats.rulesDisabled.size(); ++i)
      out << (i == 0 ? ": " : ", ") << stats.rulesDisabled[i];
    out << "\n";
  }
  long fired = 0;
  // The map holds firings per rule, so the total is their sum while the map's size is the number
  // of different rules that fired.
  for (const auto& rule : stats.firingsByRule) fired += rule.second;
  std::vector<long> neverFired;
  // Only placed rules can be listed as never fired; disabled ones have their own line. The list
  // keeps the order of placing.
  for (long id : stats.rulesPlaced) {
    if (!stats.firingsByRule.count(id)) neverFired.push_back(id);
  }
  out << "alarms read          " << stats.read << "\n";
  if (stats.late) {
    out << "arrived late         " << stats.late
        << " (no 'at', occur_utc before the arrival above: taken in file order, with that one)\n";
  }
  out << "records handed back  " << stats.handedBack << "\n"
      << "masked               " << stats.masked << "\n"
      << "discarded            " << stats.discarded << "\n"
      << "clear records added  " << stats.clearsAdded << "\n"
      << "level changes        " << stats.levelChanges << "\n"
      << "skipped, engine full " << stats.engineFull
      << (stats.engineFull ? " (uncorrelated: their engine held its ceiling of facts)" : "") << "\n"
      << "rule firings         " << fired << " (" << counted(stats.firingsByRule.size(), "rule")
      << " fired)\n"
      << "rules never fired    " << neverFired.size();
  // At most ten IDs are listed. With 12 rules that never fired the line ends in ", ... 2 more",
  // while the count before the list stays 12.
  for (std::size_t i = 0; i < neverFired.size() && i < kNeverFiredShown; ++i) {
    out << (i == 0 ? ": " : ", ") << neverFired[i];
  }
  if (neverFired.size() > kNeverFiredShown)
    out << ", ... " << (neverFired.size() - kNeverFiredShown) << " more";
  out << "\n"
      << "correlation IDs      " << stats.idsStored << " stored";
  if (stats.idsGivenUp) out << ", " << stats.idsGivenUp << " given up (more queued than the record limit)";
  out << (stats.storeProblem.empty() ? std::string() : "; " + stats.storeProblem) << "\n"
      << "alarms per second    " << std::fixed << std::setprecision(0)
      << (stats.wallSeconds > 0 ? stats.read / stats.wallSeconds : 0.0) << " (" << std::setprecision(2)
      << stats.wallSeconds << " s)\n";
  // The fixed notation set above stays on the stream, which belongs to the caller, until it is
  // cleared.
  out.unsetf(std::ios::floatfield);

  // The map is ordered by rule ID, so its pairs are copied out to be sorted by firings.
  std::vector<std::pair<long, long>> busiest(stats.firingsByRule.begin(), stats.firingsByRule.end());
  // std::sort does not keep equal elements in order, so the lower ID has to break ties explicitly.
  std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (!busiest.empty()) out << "busiest rules\n";
  for (std::size_t i = 0; i < busiest.size() && i < kBusiestShown; ++i) {
    const std::string name = ruleNameSuffix(stats.ruleNames, busiest[i].first);
    out << "  rule " << std::setw(6) << busiest[i].first << "  " << counted(busiest[i].second, "firing")
        << (name.empty() ? "" : " " + name) << "\n";
  }
  printForest(out, stats, forest);
}

}  // namespace fmcorr
