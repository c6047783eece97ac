// The correlation task of each engine (CCorrelateTask): a step drains the
// engine's input buffer into processAlarms in batches, hands the
// no-correlation queue out and calls NextTime once a second of the host
// clock (facts whose period is over retire and go out). The tasks can be
// stepped by hand first, on a manual host clock, and started on threads of
// their own afterwards.
//
// Threads: the owner creates them (after the engines and the host clock are
// set: each task's second starts at the host clock's now), calls stepAll,
// start and stop; stepAll not while running.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "host/CorrelateTask.h"

namespace fmlive {

class ServerClock;

class EngineTasks {
 public:
  // One task for each of engines 0..engineCount-1, not started.
  explicit EngineTasks(long engineCount);
  ~EngineTasks();  // stops

  // One step of every engine, on the calling thread; the alarms processed.
  std::size_t stepAll();

  // Each task on its own thread, a step every `period` of wall time.
  void start(std::chrono::milliseconds period);
  // A step at least every second of `clock` (live), at most every 100 ms of
  // wall time.
  void start(const ServerClock& clock);
  void stop();

  const std::vector<std::unique_ptr<Korvufm::CCorrelateTask>>& tasks() const { return tasks_; }

  EngineTasks(const EngineTasks&) = delete;
  EngineTasks& operator=(const EngineTasks&) = delete;

 private:
  std::vector<std::unique_ptr<Korvufm::CCorrelateTask>> tasks_;
};

}  // namespace fmlive
