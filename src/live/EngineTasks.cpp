// The engines' correlation tasks.
#include "live/EngineTasks.h"

#include <algorithm>

#include "fm/correlate_engine.h"
#include "live/ServerClock.h"

using namespace Korvufm;

namespace fmlive {

// Runs one correlation task per engine, each bound to its engine by two callbacks, either stepped
// by the caller through stepAll or started with a period.
EngineTasks::EngineTasks(long engineCount) {
  for (long id = 0; id < engineCount; ++id) {
    CCorrelateEngine* engine = CCorrelateEngine::Instance(id);
    tasks_.push_back(std::make_unique<CCorrelateTask>(
        id, [engine](const AlmList& batch) { engine->processAlarms(batch); },
        [engine](long unused) { engine->NextTime(unused); }));
  }
}

// Stops the tasks before tasks_ is destroyed.
EngineTasks::~EngineTasks() { stop(); }

std::size_t EngineTasks::stepAll() {
  std::size_t processed = 0;
  for (auto& task : tasks_) processed += task->step();
  return processed;
}

void EngineTasks::start(std::chrono::milliseconds period) {
  for (auto& task : tasks_) task->start(period);
}

void EngineTasks::start(const ServerClock& clock) {
  // One second of server time, held between 1 and 100 ms of wall time: speed 1 gives 1000 and is
  // cut to 100, speed 100 gives 10, speed 5000 gives 0 and is raised to 1.
  start(std::clamp(clock.wallSpan(1000), std::chrono::milliseconds(1), std::chrono::milliseconds(100)));
}

void EngineTasks::stop() {
  for (auto& task : tasks_) task->stop();
}

}  // namespace fmlive
