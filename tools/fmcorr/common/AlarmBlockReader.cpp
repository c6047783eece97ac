// Reading the lines of a checked file again.
#include "common/AlarmBlockReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/AlarmLine.h"

namespace fmcorr {

bool AlarmBlockReader::next(std::string_view& line, std::string& problem) {
  for (;;) {
    std::size_t newline = buffer_.find('\n', position_);
    if (newline == std::string::npos) {
      // Every line was checked to fit: a longer one is a file changed since.
      if (buffer_.size() - position_ > kMostAlarmLineBytes) {
        problem = "a line is longer than when it was checked";
        return false;
      }
      if (next_ < end_) {
        if (!fill(problem)) return false;
        continue;
      }
      if (position_ >= buffer_.size()) return false;
      newline = buffer_.size();  // the last line has no newline
    }
    line = std::string_view(buffer_).substr(position_, newline - position_);
    position_ = std::min(newline + 1, buffer_.size());
    ++lineNumber_;
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) return true;  // blank lines are allowed
  }
}

// What is left of the buffer, then the next block after it.
bool AlarmBlockReader::fill(std::string& problem) {
  buffer_.erase(0, position_);
  position_ = 0;
  const std::size_t kept = buffer_.size();
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlockBytes, end_ - next_));
  buffer_.resize(kept + want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t read = ::pread(fd_, &buffer_[kept + got], want - got, static_cast<off_t>(next_));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      problem = std::strerror(errno);
      return false;
    }
    if (read == 0) {  // the file is shorter than it was: what was checked ends here
      end_ = next_;
      break;
    }
    got += static_cast<std::size_t>(read);
    next_ += read;
  }
  buffer_.resize(kept + got);
  return true;
}

}  // namespace fmcorr
