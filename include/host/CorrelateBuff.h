// The FM server's correlation buffers: one per engine (input queue,
// no-correlation queue, CSNs under correlation) and the one process-wide
// output through which alarms go back to the FM server.
//
// Locks: each buffer has a batch lock (getLock) and an inner mutex. The batch
// lock is held by an engine's processAlarms for a whole batch and is taken by
// nothing here; every operation below takes only the inner mutex of the buffer
// it works on, or the output's mutex, and never two at once. So a batch of one
// engine may call any operation of another engine's buffer without deadlock.
//
// Threads: every operation may be called from any thread at once. The
// buffers and the output live until the process ends; the queues hold
// handles, so a record stays alive while a queue holds it.
#pragma once

#include <ace/Thread_Mutex.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

#include "host/AlmRecord.h"
#include "host/CsnCounts.h"

namespace Korvufm {

// Holds a batch lock for one scope.
class Lock_Guard {
 public:
  explicit Lock_Guard(ACE_Thread_Mutex& m) : mutex_(m) { mutex_.acquire(); }
  ~Lock_Guard() { mutex_.release(); }
  Lock_Guard(const Lock_Guard&) = delete;
  Lock_Guard& operator=(const Lock_Guard&) = delete;

 private:
  ACE_Thread_Mutex& mutex_;
};

class CCorrelateBuff {
 public:
  static constexpr long kEngineSlots = 5;
  static constexpr std::size_t kDefaultNoCorCapacity = 10000;

  // The buffer of engine 0..4; nullptr for any other ID. Never destroyed.
  static CCorrelateBuff* Instance(long engineId);

  // The batch lock (see the file comment).
  ACE_Thread_Mutex& getLock() { return batchLock_; }

  // Input queue, first in first out. The product entry's merger fills it
  // (handleAlarm(FuncType::kAlarms, ...)) and the engine's CCorrelateTask
  // drains it; the FM server fills it directly only for alarms ClassifyAlarms
  // kept.
  void AddInRecords(const AlmList& alarms);
  // Moves up to `max` alarms from the front of the input queue to the end of `out`.
  // Returns how many it moved.
  std::size_t takeInRecords(AlmList& out, std::size_t max);
  std::size_t inCount() const;  // alarms waiting for the engine

  // No-correlation queue: the clears and kinds 9 and 20 processAlarms met,
  // handed back by the engine's task at the end of its step. False when it
  // already holds its capacity (the alarm is then not queued).
  bool AddNoCorRecords(const AlmHandle& alarm);
  // Moves everything queued to the end of `out`, in order; returns how many.
  std::size_t takeNoCorRecords(AlmList& out);
  std::size_t noCorCount() const;
  // Any time; a capacity below the count queued refuses new alarms only.
  void setNoCorCapacity(std::size_t capacity);
  std::size_t noCorCapacity() const;
  // How many alarms AddNoCorRecords refused since the last reset.
  std::size_t noCorRefusals() const;

  // CSNs under correlation: held as facts by this engine (AssertObj adds,
  // settlement deletes). A CSN added twice must be deleted twice.
  void AddCorrAlmCsn(long csn);
  void DelCorrAlmCsn(long csn);
  bool isUnderCorrelation(long csn) const;
  std::size_t corrAlmCsnCount() const;
  // Steering: DelCorrAlmCsn throws std::runtime_error (after removing the CSN).
  void setThrowOnDelCorrAlmCsn(bool on);

  // Hands alarms back to the FM server, in list order: to the sink when one is
  // set (an empty list is not passed on), else into the output queue. The
  // library calls it from the correlation tasks (retired and masked alarms, the
  // no-correlation queue), from handleAlarm(FuncType::kAlarms, ...) for alarms
  // no engine keeps, and from CCorrelateEngine::Destroy(). From here the
  // records are the FM server's again.
  static void AddOutRecords(const AlmList& alarms);
  // The same, taking the list's handles over (without a sink, spliced whole).
  static void AddOutRecords(AlmList&& alarms);
  // Moves the output queue to the end of `out`; returns how many. For a
  // server that polls instead of setting a sink.
  static std::size_t drainOut(AlmList& out);
  // The sink runs on the caller's thread, one call at a time; it must not call
  // AddOutRecords itself. It may run with an engine's locks held (a masked
  // alarm goes out while its rule fires), so it should only queue the records
  // for a thread of the server's own and return: no database work, no call
  // into an engine. The list is the caller's; copy the handles to keep them.
  // An empty function returns to queueing. Set it before the tasks start.
  static void setOutSink(std::function<void(const AlmList&)> sink);
  static std::size_t outCount();  // alarms waiting in the output queue
  static std::size_t outCalls();  // AddOutRecords calls since the last reset

  // Empties this buffer and restores its defaults.
  void reset();
  // Every buffer and the output, with the sink removed.
  static void resetAll();

  CCorrelateBuff(const CCorrelateBuff&) = delete;
  CCorrelateBuff& operator=(const CCorrelateBuff&) = delete;

 private:
  CCorrelateBuff() = default;

  ACE_Thread_Mutex batchLock_;
  mutable std::mutex inner_;  // guards every member below
  std::deque<AlmHandle> in_;
  std::deque<AlmHandle> noCor_;
  std::size_t noCorCapacity_ = kDefaultNoCorCapacity;
  std::size_t noCorRefusals_ = 0;
  CsnCounts corrCsns_;  // looked up by every settlement
  bool throwOnDel_ = false;
};

}  // namespace Korvufm
