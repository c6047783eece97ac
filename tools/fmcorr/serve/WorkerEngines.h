// The library as a partition worker runs it, with the reference server's
// pieces (fmlive): settings from the configuration directory, traces, the
// database, the engines and the rule engine manager, the rules placed, the
// product entry, and each engine's correlation task, stepped by hand while
// the log is rebuilt and then on a thread of its own. Made, driven and
// destroyed by the worker's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/AlmRecord.h"
#include "live/DiscardWatch.h"
#include "live/EngineTasks.h"
#include "live/ServerClock.h"
#include "serve/RuleReload.h"

namespace fmcorr {

class WorkerEngines {
 public:
  WorkerEngines() = default;
  ~WorkerEngines();  // the tasks stopped, then the engines destroyed
  WorkerEngines(const WorkerEngines&) = delete;
  WorkerEngines& operator=(const WorkerEngines&) = delete;

  // Everything but the tasks. The exit status (0 started, 1 a failure, 2 bad
  // rules) with `error`. `listener` hears every engine.
  int start(const std::string& configDir, const std::string& dbUrl, const std::string& rulesPath,
            fmlive::DiscardWatch& listener, std::string& error);
  // The tasks, each starting at the host clock's now; stepped by step().
  void makeTasks();
  // One round of every task on the calling thread.
  void step();
  // The tasks on their threads, live on `clock`.
  void startTasks(const fmlive::ServerClock& clock);
  // Alarms in through the product entry (function type 1), as the FM
  // server's alarm thread does: each noted in the alarm log and the ID
  // manager first. False when the entry refused them.
  bool feed(Korvufm::AlmList& alarms);

  // The rule file read again and its difference applied, held facts kept
  // (RuleReload); the tasks may run meanwhile.
  RuleReloadSummary reloadRules();
  // With several partitions, reloads refuse a rule set whose rules may
  // relate alarms of two NEs, as the server refuses one at start.
  void keepRulesToOneNe(int partitions);

  long engineCount() const { return engines_; }
  std::vector<std::int64_t> factsPerEngine() const;
  bool factsHeld() const;
  long longestPeriodSeconds() const { return longestPeriod_; }

 private:
  long engines_ = 0;
  long longestPeriod_ = 0;
  bool started_ = false;
  std::unique_ptr<fmlive::EngineTasks> tasks_;
  std::unique_ptr<RuleReload> reload_;
};

}  // namespace fmcorr
