// Alarm records that come back, once their last handle is released on
// whichever thread, to the thread that reads the alarms, so that records and
// their texts are allocated once and reused: under an allocator with arenas
// per thread (glibc's) records made on one thread and freed on another are
// slow for both. Only one thread (the owner) calls take(); any thread may
// release the handles. Handles may outlive the pool: their records are then
// deleted on release.
#pragma once

#include <vector>

#include "host/AlmRecord.h"

namespace fmcorr {

class RecordPool {
 public:
  RecordPool();
  ~RecordPool();
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // A record in a handle of its own: one given back (its fields as its last
  // holder left them, so the caller sets them all) or a new one.
  Korvufm::AlmHandle take();

 private:
  class Home;
  Home* home_;                                    // deleted with its last record, by the pool or by a release
  std::vector<Korvufm::AlmHandle::Node*> ready_;  // the owner's, taken from the home in one go
};

}  // namespace fmcorr
