// The correlation-ID maintenance thread.
#include "live/Maintenance.h"

#include "fm/process_alarm_corr_id.h"
#include "host/ResultCode.h"

using namespace Korvufm;

namespace fmlive {

// Stores and ages the correlation IDs at a fixed interval on its own thread, and calls back when
// storing fails.
Maintenance::Maintenance(std::chrono::milliseconds every, std::function<void()> onNotStored)
    : onNotStored_(std::move(onNotStored)), thread_([this, every] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, every, [this] { return stop_; })) cycle();
      }) {}

Maintenance::~Maintenance() {
  {
    // The thread holds mutex_ during a cycle, so this waits for a running one to end.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // A last cycle on this thread, after the join, stores what came in since.
  cycle();
}

void Maintenance::cycle() {
  if (!storeAndAge() && onNotStored_) onNotStored_();
}

bool Maintenance::storeAndAge() {
  CProcessAlmCorrId* ids = CProcessAlmCorrIdMgr::Instance();
  const bool stored = ids->storeCorrIdIntoDB() != ResultCode::kFailed;  // the unstored IDs stay queued
  // Ageing runs even when storing failed.
  ids->deleteCorrIdFromDBAndMem();
  return stored;
}

}  // namespace fmlive
