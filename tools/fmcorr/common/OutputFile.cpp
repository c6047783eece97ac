// Writing an output whole under a temporary name, then renaming it.
#include "common/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/CommandFiles.h"
#include "common/InterruptCleanup.h"

namespace fmcorr {

namespace {

std::string cannotWrite(const std::string& path, int error) {
  return path + ": cannot be written (" + std::strerror(error) + ")";
}

}  // namespace

OutputFile::OutputFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(std::string& error) {
  if (namesStandardOutput(path_)) {
    fd_ = STDOUT_FILENO;
  } else {
    // A link is followed: the file it names is replaced, the link stays.
    final_ = path_;
    struct stat status {};
    char resolved[PATH_MAX];
    if (::lstat(path_.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
        ::realpath(path_.c_str(), resolved)) {
      final_ = resolved;
    }
    const bool exists = ::stat(final_.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
      fd_ = ::open(final_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd_ < 0) {
        error = cannotWrite(path_, errno);
        return false;
      }
    } else {
      const std::size_t slash = final_.rfind('/');
      const std::string dir = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
      const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
      static std::atomic<int> counter{0};
      for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        temporary_ =
            dir + "." + base + ".fmcorr-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Armed before it is made, so that no signal comes between.
        slot_ = InterruptCleanup::addFile(temporary_);
        // The temporary file is the final one to be: new files get the umask's mode, an
        // existing one keeps its own.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        const int cause = errno;
        InterruptCleanup::dropFile(slot_);
        slot_ = -1;
        errno = cause;
        if (cause != EEXIST) break;
      }
      if (fd_ < 0) {
        error = cannotWrite(path_, errno);
        temporary_.clear();
        return false;
      }
      if (exists) ::fchmod(fd_, status.st_mode & 07777);
    }
  }
  writer_ = std::make_unique<FdWriter>(fd_, fd_ == STDOUT_FILENO && ::isatty(fd_));
  stream_ = std::make_unique<std::ostream>(writer_.get());
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!stream_) {
    error = failure();
    return false;
  }
  stream_->flush();
  failure_ = writer_->failure();
  if (failure_ == 0 && fd_ != STDOUT_FILENO) {
    const int fd = fd_;
    fd_ = -1;
    // Some file systems (NFS) say only on closing that the data did not fit.
    if (::close(fd) != 0) failure_ = errno;
  }
  if (failure_ == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), final_.c_str()) != 0) {
    failure_ = errno;
  }
  if (failure_ != 0) {
    error = failure();
    discard();
    return false;
  }
  InterruptCleanup::dropFile(slot_);
  slot_ = -1;
  temporary_.clear();
  return true;
}

std::string OutputFile::failure() const {
  const int cause = failure_ != 0 ? failure_ : writer_ ? writer_->failure() : 0;
  const std::string shown = namesStandardOutput(path_) ? "standard output" : path_;
  return shown + ": " + what_ + " could not be written" +
         (cause != 0 ? std::string(" (") + std::strerror(cause) + ")" : std::string());
}

void OutputFile::discard() {
  stream_.reset();
  writer_.reset();  // what it still holds goes to a file that is removed, or to standard output
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  InterruptCleanup::dropFile(slot_);
  slot_ = -1;
}

}  // namespace fmcorr
