// The line on a terminal's standard error that counts a replay's alarms as
// they are read, redrawn at most twice a second and ended with the replay.
// Follows the replay as one of its observers, on the writer's side.
#pragma once

#include <chrono>

#include "replay/ReplayObserver.h"

namespace fmcorr {

class ProgressLine : public ReplayObserver {
 public:
  // Out of `total` alarms.
  explicit ProgressLine(long total) : total_(total) {}

  void onBatchRead(std::int64_t second, const std::vector<long>& csns) override;
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) override;
  bool onEnd(const ReplayEnd& end, std::string& error) override;
  void onFailed() override { finish(); }

 private:
  void draw(bool force);
  void finish();

  const long total_;
  long read_ = 0;
  long handedBack_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace fmcorr
