// Reading recorded alarms.
#include "common/AlarmFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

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

// Where the whole lines of a block end: after its last line end, which the
// bytes read after `carried` hold (the carried start of a line holds none, so
// no byte is searched twice); 0 when they hold none.
std::size_t endOfWholeLines(std::string_view block, std::size_t carried) {
  const std::size_t newline = block.substr(carried).rfind('\n');
  return newline == std::string_view::npos ? 0 : carried + newline + 1;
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
  AlarmBlockReader lines(fd_, begin_, end_);
  std::string_view line;
  std::string problem;
  RecordedAlarm recorded;
  while (lines.next(line, problem)) {
    if (parseAlarmLine(line, recorded, problem) && recorded.alarm->lCsn == csn) return lines.lineNumber();
  }
  return 0;
}

bool AlarmFile::check(std::string& error, unsigned threads) {
  AlarmCheck alarms(threads, [this](std::int32_t csn) { return firstLineOf(csn); });
  const std::size_t blockBytes = alarms.blockBytes();
  std::string block;
  std::size_t carried = 0;  // the start of a line the last block cut off
  count_ = 0;
  for (bool ended = false; !ended;) {
    std::size_t got = 0;
    if (!readBlock(block, carried, blockBytes, got, error)) return false;
    ended = got < blockBytes;
    const std::size_t filled = carried + got;
    std::size_t whole = filled;  // the block's whole lines
    if (!ended) {
      whole = endOfWholeLines(block, carried);
      if (whole == 0) {  // one line fills the block
        error = name_ + ":" + std::to_string(alarms.lines() + 1) + ": " + tooLongLine();
        return false;
      }
    }
    long badLine = 0;
    std::string problem;
    const bool good = alarms.checkBlock(std::string_view(block.data(), whole), badLine, problem);
    namesRoots_ = alarms.namesRoots();
    if (!good) {
      error = name_ + ":" + std::to_string(badLine) + ": " + problem;
      return false;
    }
    count_ = alarms.alarms();
    late_ = alarms.late();
    end_ += static_cast<std::int64_t>(whole);
    carried = filled - whole;
    if (carried > kMostAlarmLineBytes) {  // the start of a line too long already
      error = name_ + ":" + std::to_string(alarms.lines() + 1) + ": " + tooLongLine();
      return false;
    }
    std::memmove(&block[0], &block[whole], carried);
  }
  rewind();
  return true;
}

bool AlarmFile::readBlock(std::string& block, std::size_t carried, std::size_t bytes, std::size_t& got,
                          std::string& error) {
  block.resize(carried + bytes);
  const ssize_t read = readFully(input_, &block[carried], bytes);
  if (read < 0) {
    error = name_ + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  got = static_cast<std::size_t>(read);
  if (fd_ != input_ && !writeFully(fd_, &block[carried], got)) {
    error = name_ + ": cannot be kept in a temporary file (" + std::strerror(errno) + ")";
    badInput_ = false;
    return false;
  }
  block.resize(carried + got);
  return true;
}

long AlarmFile::lineNumber() const { return again_ ? again_->lineNumber() : 0; }

void AlarmFile::rewind() {
  again_ = std::make_unique<AlarmBlockReader>(fd_, begin_, end_);
  readProblem_.clear();
  lastAtMillis_ = std::numeric_limits<std::int64_t>::min();
}

bool AlarmFile::next(RecordedAlarm& recorded) {
  line_ = {};
  if (!again_) return false;
  std::string_view line;
  std::string problem;
  if (!again_->next(line, problem)) {
    if (!problem.empty()) readProblem_ = name_ + ": cannot be read again (" + problem + ")";
    return false;
  }
  // Every line was checked: a line that no longer reads ends the input early,
  // which the replay sees as alarms missing.
  if (!parseAlarmLine(line, recorded, problem)) return false;
  line_ = line;
  if (arrivesLate(recorded.atGiven, recorded.atMillis, lastAtMillis_)) {
    recorded.alarm->setArrivedUtcTime(static_cast<std::int32_t>(recorded.atMillis / 1000));
  }
  lastAtMillis_ = recorded.atMillis;
  return true;
}

}  // namespace fmcorr
