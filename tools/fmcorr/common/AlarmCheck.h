// The parts of the check of recorded alarms: the lines of a block checked on
// threads side by side, and the CSNs seen so far.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fmcorr {

// Whole lines of a block, from `position`, that are not blank; `line` counts
// every line passed. False at the end.
bool nextLineOf(std::string_view text, std::size_t& position, long& line, std::string_view& found);

std::string tooLong();

struct CheckedAlarm {
  std::int64_t atMillis;
  std::int32_t csn;
  long line;
};

// One stretch of whole lines, checked on a thread of its own: each line on
// its own, up to the first bad one. Lines are counted from the stretch's start.
struct Stretch {
  std::string_view text;
  long lines = 0;
  long badLine = 0;
  std::string problem;
  bool namesRoots = false;
  std::vector<CheckedAlarm> alarms;

  void check();
};

// Reading JSON is most of the check's time: each block of the input is cut
// into stretches read side by side.
const std::size_t kStretchBytes = 2 << 20;
const unsigned kMostStretches = 8;

std::vector<Stretch> cutIntoStretches(std::string_view text, std::size_t most);

// The CSNs seen so far as runs of consecutive numbers: one run for the usual
// input, whose CSNs count up.
class CsnRuns {
 public:
  bool contains(std::int32_t csn) const {
    auto run = std::upper_bound(runs_.begin(), runs_.end(), csn,
                                [](std::int32_t value, const Run& r) { return value < r.first; });
    return run != runs_.begin() && csn <= std::prev(run)->last;
  }
  // `csns` sorted, none seen before.
  void add(const std::vector<std::int32_t>& csns) {
    std::vector<Run> merged;
    merged.reserve(runs_.size() + 1);
    auto append = [&merged](Run run) {
      if (!merged.empty() && static_cast<std::int64_t>(merged.back().last) + 1 >= run.first) {
        merged.back().last = std::max(merged.back().last, run.last);
      } else {
        merged.push_back(run);
      }
    };
    std::size_t next = 0;
    for (const Run& run : runs_) {
      for (; next < csns.size() && csns[next] < run.first; ++next) append({csns[next], csns[next]});
      append(run);
    }
    for (; next < csns.size(); ++next) append({csns[next], csns[next]});
    runs_.swap(merged);
  }

 private:
  struct Run {
    std::int32_t first, last;
  };
  std::vector<Run> runs_;
};

}  // namespace fmcorr
