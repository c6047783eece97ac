// Checking the lines of a block side by side.
#include "common/AlarmCheck.h"

#include <algorithm>

#include "common/AlarmLine.h"

namespace fmcorr {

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

std::string tooLong() {
  return "longer than " + std::to_string(kMostAlarmLineBytes) + " bytes (1 MiB), the most a line may hold";
}

void Stretch::check() {
  std::size_t position = 0;
  std::string_view line;
  RecordedAlarm recorded;
  while (nextLineOf(text, position, lines, line)) {
    if (line.size() > kMostAlarmLineBytes) {
      problem = tooLong();
      badLine = lines;
      return;
    }
    if (!parseAlarmLine(line, recorded, problem)) {
      badLine = lines;
      return;
    }
    if (!recorded.alarm->getRootId().empty()) namesRoots = true;
    alarms.push_back({recorded.atMillis, recorded.alarm->lCsn, lines});
  }
}

std::vector<Stretch> cutIntoStretches(std::string_view text, std::size_t most) {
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

}  // namespace fmcorr
