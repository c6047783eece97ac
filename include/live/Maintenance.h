// The correlation-ID maintenance of a live server: on a thread of its own,
// once a cycle (a minute of the server's clock, in wall time), it writes the
// queued correlation IDs to their table and ages the table (the CSN index cut
// back to the record limit, rows older than the alarm history deleted).
//
// Threads: the owner constructs and destroys it; `onNotStored` runs on the
// maintenance thread, or on the destroying thread for the last cycle.
// storeAndAge may be called from any one thread while no Maintenance runs
// (for instance in a stretch replayed on the manual clock).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace fmlive {

class Maintenance {
 public:
  // The store's cycle in the server's clock.
  static constexpr std::int64_t kStoreEverySeconds = 60;

  // Starts the thread: storeAndAge every `every` of wall time; `onNotStored`
  // hears of a cycle whose IDs could not be stored (they stay queued).
  Maintenance(std::chrono::milliseconds every, std::function<void()> onNotStored);
  // Stops the thread, then stores and ages once more.
  ~Maintenance();

  // One cycle; false when the queued IDs could not be stored (see the trace).
  static bool storeAndAge();

  Maintenance(const Maintenance&) = delete;
  Maintenance& operator=(const Maintenance&) = delete;

 private:
  void cycle();

  const std::function<void()> onNotStored_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace fmlive
