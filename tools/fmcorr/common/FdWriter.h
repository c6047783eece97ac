// A stream buffer that writes to a file descriptor and keeps the cause of the
// first write that failed; from then on nothing more is written and the
// stream over it is bad, so that a full disk is heard of, with its reason,
// instead of cutting the output short in silence. One thread at a time.
#pragma once

#include <streambuf>
#include <vector>

namespace fmcorr {

class FdWriter : public std::streambuf {
 public:
  // `lineBuffered`: what is gathered is written at every end of line (for a
  // terminal, so that its lines keep their place among standard error's).
  // The descriptor stays the caller's to close.
  explicit FdWriter(int fd, bool lineBuffered = false);
  ~FdWriter() override;
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  // The errno of the first write that failed; 0 while every byte was written.
  int failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int sync() override;

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  bool writeAll(const char* text, std::size_t size);
  bool writeGathered();

  const int fd_;
  const bool lineBuffered_;
  std::vector<char> gathered_;
  int failure_ = 0;
};

}  // namespace fmcorr
