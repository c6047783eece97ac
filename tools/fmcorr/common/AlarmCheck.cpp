// Checking recorded alarms block by block.
#include "common/AlarmCheck.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>

#include "common/AlarmLine.h"
#include "common/TimeText.h"

namespace fmcorr {

namespace {

// Reading JSON is most of the check's time: each block of the input is cut
// into stretches read side by side.
const std::size_t kStretchBytes = 2 << 20;
const unsigned kMostStretches = 8;

// Whole lines of a block, from `position`, that are not blank; `line` counts
// every line passed. False at the end.
bool nextLineOf(std::string_view text, std::size_t& position, long& line, std::string_view& found) {
  while (position < text.size()) {
    std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    found = text.substr(position, end - position);
    position = end + 1;
    ++line;
    if (found.find_first_not_of(" \t\r") != std::string_view::npos) return true;  // blank lines are allowed
  }
  return false;
}

}  // namespace

// One stretch of whole lines, checked on a thread of its own: each line on
// its own, up to the first bad one. Lines are counted from the stretch's start.
struct AlarmCheck::Stretch {
  std::string_view text;
  long lines = 0;
  long badLine = 0;
  std::string problem;
  bool namesRoots = false;
  std::vector<CheckedAlarm> alarms;

  void check() {
    std::size_t position = 0;
    std::string_view line;
    RecordedAlarm recorded;
    while (nextLineOf(text, position, lines, line)) {
      if (line.size() > kMostAlarmLineBytes) {
        problem = tooLongLine();
        badLine = lines;
        return;
      }
      if (!parseAlarmLine(line, recorded, problem)) {
        badLine = lines;
        return;
      }
      if (!recorded.alarm->getRootId().empty()) namesRoots = true;
      alarms.push_back({recorded.atMillis, recorded.alarm->lCsn, recorded.atGiven, lines});
    }
  }
};

std::vector<AlarmCheck::Stretch> AlarmCheck::cutIntoStretches(std::string_view text, std::size_t most) {
  const std::size_t count = std::max<std::size_t>(1, std::min(text.size() / kStretchBytes, most));
  std::vector<Stretch> stretches(count);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t end = i + 1 == count ? text.size() : std::max(begin, text.size() * (i + 1) / count);
    if (end < text.size()) {
      const std::size_t newline = text.find('\n', end);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    stretches[i].text = text.substr(begin, end - begin);
    begin = end;
  }
  return stretches;
}

bool AlarmCheck::CsnRuns::contains(std::int32_t csn) const {
  auto run = std::upper_bound(runs_.begin(), runs_.end(), csn,
                              [](std::int32_t value, const Run& r) { return value < r.first; });
  return run != runs_.begin() && csn <= std::prev(run)->last;
}

void AlarmCheck::CsnRuns::add(const std::vector<std::int32_t>& csns) {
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

AlarmCheck::AlarmCheck(unsigned threads, FirstLineOf firstLineOf)
    : firstLineOf_(std::move(firstLineOf)), lastAt_(std::numeric_limits<std::int64_t>::min()) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  mostStretches_ = std::min(threads == 0 ? cores : threads, kMostStretches);
}

std::size_t AlarmCheck::blockBytes() const { return kStretchBytes * mostStretches_; }

bool AlarmCheck::checkBlock(std::string_view text, long& badLine, std::string& problem) {
  std::vector<Stretch> stretches = cutIntoStretches(text, mostStretches_);
  readSideBySide(stretches);
  badLine = 0;
  gatherInFileOrder(stretches, badLine, problem);
  checkArrivalOrder(badLine, problem);
  // A repeated CSN is named before a later bad line: both alarms would get
  // the same correlation ID.
  if (findRepeatedCsn(badLine, problem)) return false;
  if (badLine != 0) return false;
  seen_.add(fresh_);
  alarms_ += static_cast<long>(blockAlarms_.size());
  return true;
}

void AlarmCheck::readSideBySide(std::vector<Stretch>& stretches) const {
  if (stretches.size() == 1) {
    stretches.front().check();
    return;
  }
  std::vector<std::thread> workers;
  for (Stretch& stretch : stretches) workers.emplace_back([&stretch] { stretch.check(); });
  for (std::thread& worker : workers) worker.join();
}

// The block's alarms in file order up to the first bad line, with lines
// counted from the input's start.
void AlarmCheck::gatherInFileOrder(std::vector<Stretch>& stretches, long& badLine, std::string& problem) {
  blockAlarms_.clear();
  for (Stretch& stretch : stretches) {
    for (CheckedAlarm& alarm : stretch.alarms) alarm.line += lines_;
    blockAlarms_.insert(blockAlarms_.end(), stretch.alarms.begin(), stretch.alarms.end());
    namesRoots_ = namesRoots_ || stretch.namesRoots;
    if (stretch.badLine != 0) {
      badLine = lines_ + stretch.badLine;
      problem = stretch.problem;
      return;
    }
    lines_ += stretch.lines;
  }
}

// The alarms in file order up to the first whose `at` is before the arrival
// above it; the late ones, without `at`, arrive with the alarm above.
void AlarmCheck::checkArrivalOrder(long& badLine, std::string& problem) {
  for (std::size_t i = 0; i < blockAlarms_.size(); ++i) {
    CheckedAlarm& alarm = blockAlarms_[i];
    if (alarm.atGiven && alarm.atMillis < lastAt_) {
      badLine = alarm.line;
      problem = "field 'at': arrival time goes backwards: " + utcText(alarm.atMillis) + ", after line " +
                std::to_string(lastAtLine_) + " arrived at " + utcText(lastAt_);
      blockAlarms_.resize(i);
      return;
    }
    if (arrivesLate(alarm.atGiven, alarm.atMillis, lastAt_)) ++late_;
    lastAt_ = alarm.atMillis;
    lastAtLine_ = alarm.line;
  }
}

// The first line whose CSN an earlier line already has, in this block or an
// earlier one; the CSNs new to the input go to fresh_.
bool AlarmCheck::findRepeatedCsn(long& badLine, std::string& problem) {
  csns_.clear();
  for (const CheckedAlarm& alarm : blockAlarms_) csns_.emplace_back(alarm.csn, alarm.line);
  // Files usually list their CSNs in ascending order: then there is nothing to sort.
  if (!std::is_sorted(csns_.begin(), csns_.end())) std::sort(csns_.begin(), csns_.end());
  long repeatLine = 0, firstLine = 0;
  std::int32_t repeated = 0;
  fresh_.clear();
  for (std::size_t i = 0, runStart = 0; i < csns_.size(); ++i) {
    const bool again = i > 0 && csns_[i].first == csns_[i - 1].first;
    if (!again) runStart = i;
    const bool earlier = seen_.contains(csns_[i].first);  // in an earlier block
    if (!again && !earlier) {
      fresh_.push_back(csns_[i].first);
      continue;
    }
    if (repeatLine == 0 || csns_[i].second < repeatLine) {
      repeatLine = csns_[i].second;
      firstLine = earlier ? 0 : csns_[runStart].second;
      repeated = csns_[i].first;
    }
  }
  if (repeatLine == 0) return false;
  if (firstLine == 0) firstLine = firstLineOf_(repeated);
  badLine = repeatLine;
  problem =
      "field 'csn': " + std::to_string(repeated) + " is already the CSN of line " + std::to_string(firstLine);
  return true;
}

}  // namespace fmcorr
