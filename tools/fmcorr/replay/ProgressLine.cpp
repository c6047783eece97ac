// Drawing the progress line.
#include "replay/ProgressLine.h"

#include <cstdio>

namespace fmcorr {

void ProgressLine::onBatchRead(std::int64_t, const std::vector<long>& csns) {
  read_ += static_cast<long>(csns.size());
  draw(false);
}

// Only counted; the new number shows at the next draw, which a batch or the end brings.
void ProgressLine::onHandedBack(const Korvufm::AlmRecord_t&, std::int64_t) { ++handedBack_; }

bool ProgressLine::onEnd(const ReplayEnd&, std::string&) {
  draw(true);
  finish();
  return true;
}

void ProgressLine::draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(500)) return;
  last_ = now;
  // The carriage return redraws in place and the trailing spaces cover the end of a longer line; a
  // total of 0 gives 100% instead of a division by zero.
  std::fprintf(stderr, "\r  %ld of %ld alarms (%ld%%), %ld handed back   ", read_, total_,
               total_ ? read_ * 100 / total_ : 100, handedBack_);
  std::fflush(stderr);
  shown_ = true;
}

// Clearing shown_ keeps a second call from printing another newline.
void ProgressLine::finish() {
  if (shown_) std::fputs("\n", stderr);
  shown_ = false;
}

}  // namespace fmcorr
