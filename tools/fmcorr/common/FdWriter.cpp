// Writing to a descriptor, every failure kept.
#include "common/FdWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fmcorr {

// No put area is set, so single characters arrive in overflow and runs of them in xsputn, and both
// see failure_ before they gather anything.
FdWriter::FdWriter(int fd, bool lineBuffered) : fd_(fd), lineBuffered_(lineBuffered) {
  gathered_.reserve(kBufferBytes);
}

// A failure of this last write can no longer be asked for: flush first, then read failure().
FdWriter::~FdWriter() { writeGathered(); }

bool FdWriter::writeAll(const char* text, std::size_t size) {
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at done; an interrupted call is
  // simply repeated.
  while (failure_ == 0 && done < size) {
    const ssize_t written = ::write(fd_, text + done, size - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written == 0) {
      failure_ = EIO;  // a descriptor that takes nothing and says no error
    } else if (errno != EINTR) {
      failure_ = errno;
    }
  }
  return failure_ == 0;
}

bool FdWriter::writeGathered() {
  const bool written = writeAll(gathered_.data(), gathered_.size());
  // Cleared after a failure too: those bytes are dropped, not retried.
  gathered_.clear();
  return written;
}

FdWriter::int_type FdWriter::overflow(int_type c) {
  if (failure_ != 0) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  gathered_.push_back(byte);
  if (gathered_.size() >= kBufferBytes || (lineBuffered_ && byte == '\n')) {
    if (!writeGathered()) return traits_type::eof();
  }
  return c;
}

std::streamsize FdWriter::xsputn(const char* text, std::streamsize size) {
  if (failure_ != 0) return 0;
  const std::size_t length = static_cast<std::size_t>(size);
  // A large piece goes out as it is, after what was gathered before it.
  if (gathered_.size() + length > kBufferBytes && length >= kBufferBytes / 2) {
    return writeGathered() && writeAll(text, length) ? size : 0;
  }
  // With 40 KiB gathered, a 32 KiB piece was written directly above, but a 30 KiB one is appended
  // here and written with the rest.
  gathered_.insert(gathered_.end(), text, text + length);
  if (gathered_.size() >= kBufferBytes || (lineBuffered_ && std::memchr(text, '\n', length) != nullptr)) {
    if (!writeGathered()) return 0;
  }
  return size;
}

int FdWriter::sync() { return writeGathered() ? 0 : -1; }

}  // namespace fmcorr
