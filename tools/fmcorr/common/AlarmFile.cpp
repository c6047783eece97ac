// Reading recorded alarms.
#include "common/AlarmFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "common/AlarmBlockReader.h"
#include "common/AlarmCheck.h"

namespace fmcorr {

namespace {

// Reads until `size` bytes are in or the input ends; the count read, or -1.
ssize_t readFully(int fd, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read = ::read(fd, into + got, size - got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return -1;
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  return static_cast<ssize_t>(got);
}

bool writeFully(int fd, const char* from, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, from, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    from += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

AlarmFile::AlarmFile(std::string path)
    : path_(std::move(path)), name_(path_ == "-" ? std::string("standard input") : path_) {}

AlarmFile::~AlarmFile() {
  again_.reset();
  if (fd_ >= 0 && fd_ != input_) ::close(fd_);
  if (input_ >= 0 && input_ != STDIN_FILENO) ::close(input_);
}

bool AlarmFile::read(std::string& error) {
  badInput_ = true;
  // Closed, standard input would be the next file opened.
  if (path_ == "-" && ::fcntl(STDIN_FILENO, F_GETFD) < 0) {
    error = name_ + ": cannot be read (it is closed)";
    return false;
  }
  input_ = path_ == "-" ? STDIN_FILENO : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (input_ < 0) {
    error = name_ + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat status {};
  if (::fstat(input_, &status) == 0 && S_ISDIR(status.st_mode)) {
    error = name_ + ": is a directory, not a file of alarms";
    return false;
  }
  if (!S_ISREG(status.st_mode)) return makeSpool(error);
  // Standard input may be a file read from part-way.
  const off_t at = ::lseek(input_, 0, SEEK_CUR);
  fd_ = input_;
  begin_ = end_ = at > 0 ? at : 0;
  return true;
}

bool AlarmFile::makeSpool(std::string& error) {
  const char* dir = std::getenv("TMPDIR");
  std::string place = dir && *dir ? dir : "/tmp";
  std::string name = place + "/fmcorr-alarms-XXXXXX";
  fd_ = ::mkostemp(&name[0], O_CLOEXEC);
  if (fd_ < 0 || ::unlink(name.c_str()) != 0) {
    error = name_ + ": cannot be kept in a temporary file in " + place + " (" + std::strerror(errno) + ")";
    badInput_ = false;
    return false;
  }
  begin_ = end_ = 0;
  return true;
}

long AlarmFile::firstLineOf(std::int32_t csn) {
  LineReader lines(fd_, begin_, end_);
  std::string_view line;
  std::string problem;
  RecordedAlarm recorded;
  while (lines.next(line, problem)) {
    if (parseAlarmLine(line, recorded, problem) && recorded.alarm->lCsn == csn) return lines.lineNumber();
  }
  return 0;
}

bool AlarmFile::check(std::string& error, unsigned threads) {
  const bool spooling = fd_ != input_;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t most = std::min(threads == 0 ? cores : threads, kMostStretches);
  const std::size_t blockBytes = kStretchBytes * most;
  std::string block;
  std::size_t carried = 0;  // the start of a line the last block cut off
  long linesBefore = 0;
  std::int64_t lastAt = std::numeric_limits<std::int64_t>::min();
  CsnRuns seen;
  std::vector<CheckedAlarm> alarms;
  std::vector<std::pair<std::int32_t, long>> csns;  // (CSN, line)
  std::vector<std::int32_t> fresh;
  count_ = 0;
  for (bool ended = false; !ended;) {
    block.resize(carried + blockBytes);
    const ssize_t got = readFully(input_, &block[carried], blockBytes);
    if (got < 0) {
      error = name_ + ": cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    if (spooling && !writeFully(fd_, &block[carried], static_cast<std::size_t>(got))) {
      error = name_ + ": cannot be kept in a temporary file (" + std::strerror(errno) + ")";
      badInput_ = false;
      return false;
    }
    ended = static_cast<std::size_t>(got) < blockBytes;
    const std::size_t filled = carried + static_cast<std::size_t>(got);
    std::size_t whole = filled;  // the block's whole lines
    if (!ended) {
      // What was carried holds no line end: only the new bytes are searched.
      const std::size_t newline =
          std::string_view(block.data() + carried, static_cast<std::size_t>(got)).rfind('\n');
      if (newline == std::string_view::npos) {  // one line fills the block
        error = name_ + ":" + std::to_string(linesBefore + 1) + ": " + tooLong();
        return false;
      }
      whole = carried + newline + 1;
    }

    std::vector<Stretch> stretches = cutIntoStretches(std::string_view(block.data(), whole), most);
    if (stretches.size() == 1) {
      stretches.front().check();
    } else {
      std::vector<std::thread> workers;
      for (Stretch& stretch : stretches) workers.emplace_back([&stretch] { stretch.check(); });
      for (std::thread& worker : workers) worker.join();
    }
    // In file order up to the first bad line, with lines counted from the file's start.
    alarms.clear();
    long badLine = 0, lines = linesBefore;
    std::string problem;
    for (Stretch& stretch : stretches) {
      for (CheckedAlarm& alarm : stretch.alarms) alarm.line += lines;
      alarms.insert(alarms.end(), stretch.alarms.begin(), stretch.alarms.end());
      namesRoots_ = namesRoots_ || stretch.namesRoots;
      if (stretch.badLine != 0) {
        badLine = lines + stretch.badLine;
        problem = stretch.problem;
        break;
      }
      lines += stretch.lines;
    }
    for (std::size_t i = 0; i < alarms.size(); ++i) {
      if (alarms[i].atMillis < lastAt) {
        badLine = alarms[i].line;
        problem = "field 'at': arrival time goes backwards";
        alarms.resize(i);
        break;
      }
      lastAt = alarms[i].atMillis;
    }
    // The first line whose CSN an earlier line already has comes before the
    // first bad line: both would get the same correlation ID.
    csns.clear();
    for (const CheckedAlarm& alarm : alarms) csns.emplace_back(alarm.csn, alarm.line);
    std::sort(csns.begin(), csns.end());
    long duplicateLine = 0, firstLine = 0;
    std::int32_t duplicate = 0;
    fresh.clear();
    for (std::size_t i = 0, runStart = 0; i < csns.size(); ++i) {
      const bool again = i > 0 && csns[i].first == csns[i - 1].first;
      if (!again) runStart = i;
      const bool earlier = seen.contains(csns[i].first);  // in an earlier block
      if (!again && !earlier) {
        fresh.push_back(csns[i].first);
        continue;
      }
      if (duplicateLine == 0 || csns[i].second < duplicateLine) {
        duplicateLine = csns[i].second;
        firstLine = earlier ? 0 : csns[runStart].second;
        duplicate = csns[i].first;
      }
    }
    if (duplicateLine != 0) {
      if (firstLine == 0) firstLine = firstLineOf(duplicate);
      error = name_ + ":" + std::to_string(duplicateLine) + ": field 'csn': " + std::to_string(duplicate) +
              " is already the CSN of line " + std::to_string(firstLine);
      return false;
    }
    if (badLine != 0) {
      error = name_ + ":" + std::to_string(badLine) + ": " + problem;
      return false;
    }
    seen.add(fresh);
    count_ += static_cast<long>(alarms.size());
    linesBefore = lines;
    end_ += static_cast<std::int64_t>(whole);
    carried = filled - whole;
    if (carried > kMostAlarmLineBytes) {  // the start of a line too long already
      error = name_ + ":" + std::to_string(linesBefore + 1) + ": " + tooLong();
      return false;
    }
    std::memmove(&block[0], &block[whole], carried);
  }
  rewind();
  return true;
}

void AlarmFile::rewind() {
  again_ = std::make_unique<LineReader>(fd_, begin_, end_);
  readProblem_.clear();
}

bool AlarmFile::next(RecordedAlarm& recorded) {
  if (!again_) return false;
  std::string_view line;
  std::string problem;
  if (!again_->next(line, problem)) {
    if (!problem.empty()) readProblem_ = name_ + ": cannot be read again (" + problem + ")";
    return false;
  }
  // Every line was checked: a line that no longer reads ends the input early,
  // which the replay sees as alarms missing.
  return parseAlarmLine(line, recorded, problem);
}

}  // namespace fmcorr
