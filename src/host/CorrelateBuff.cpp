// The engines' correlation buffers and the process-wide output.
#include "host/CorrelateBuff.h"

#include <stdexcept>
#include <utility>

namespace Korvufm {

namespace {

// The output back to the FM server. `mutex` guards the queue, the counter and
// the sink; `sinkCall` keeps sink calls one at a time without holding `mutex`
// while the sink runs.
struct Output {
  std::mutex mutex;
  AlmList queue;
  // Counts AddOutRecords calls, not alarms, and includes calls with an empty list.
  std::size_t calls = 0;
  std::function<void(const AlmList&)> sink;
  std::mutex sinkCall;
};

Output& output() {
  // Never destroyed: settlement may still hand alarms out while the process ends.
  static Output* const out = new Output;
  return *out;
}

}  // namespace

CCorrelateBuff* CCorrelateBuff::Instance(long engineId) {
  // The slots are created together on first use and never deleted, so a returned pointer stays
  // valid until the process ends. IDs outside 0 to kEngineSlots - 1 give null.
  static CCorrelateBuff* const slots = new CCorrelateBuff[kEngineSlots];
  if (engineId < 0 || engineId >= kEngineSlots) return nullptr;
  return &slots[engineId];
}

void CCorrelateBuff::AddInRecords(const AlmList& alarms) {
  std::lock_guard<std::mutex> lock(inner_);
  in_.insert(in_.end(), alarms.begin(), alarms.end());
}

// Moves up to max alarms from the front to the end of out, keeping their order and whatever out
// already held.
std::size_t CCorrelateBuff::takeInRecords(AlmList& out, std::size_t max) {
  std::lock_guard<std::mutex> lock(inner_);
  std::size_t taken = 0;
  while (taken < max && !in_.empty()) {
    out.push_back(std::move(in_.front()));
    in_.pop_front();
    ++taken;
  }
  return taken;
}

std::size_t CCorrelateBuff::inCount() const {
  std::lock_guard<std::mutex> lock(inner_);
  return in_.size();
}

bool CCorrelateBuff::AddNoCorRecords(const AlmHandle& alarm) {
  std::lock_guard<std::mutex> lock(inner_);
  // A full buffer refuses the alarm and counts the refusal; the caller must deal with an alarm
  // that was not taken.
  if (noCor_.size() >= noCorCapacity_) {
    ++noCorRefusals_;
    return false;
  }
  noCor_.push_back(alarm);
  return true;
}

std::size_t CCorrelateBuff::takeNoCorRecords(AlmList& out) {
  std::lock_guard<std::mutex> lock(inner_);
  const std::size_t taken = noCor_.size();
  for (AlmHandle& alarm : noCor_) out.push_back(std::move(alarm));
  noCor_.clear();
  return taken;
}

std::size_t CCorrelateBuff::noCorCount() const {
  std::lock_guard<std::mutex> lock(inner_);
  return noCor_.size();
}

void CCorrelateBuff::setNoCorCapacity(std::size_t capacity) {
  std::lock_guard<std::mutex> lock(inner_);
  // Lowering the capacity drops nothing already buffered. New alarms are refused until a take
  // brings the count below the limit.
  noCorCapacity_ = capacity;
}

std::size_t CCorrelateBuff::noCorCapacity() const {
  std::lock_guard<std::mutex> lock(inner_);
  return noCorCapacity_;
}

std::size_t CCorrelateBuff::noCorRefusals() const {
  std::lock_guard<std::mutex> lock(inner_);
  return noCorRefusals_;
}

void CCorrelateBuff::AddCorrAlmCsn(long csn) {
  std::lock_guard<std::mutex> lock(inner_);
  corrCsns_.add(csn);
}

void CCorrelateBuff::DelCorrAlmCsn(long csn) {
  bool fail = false;
  {
    std::lock_guard<std::mutex> lock(inner_);
    corrCsns_.remove(csn);
    fail = throwOnDel_;
  }
  if (fail) throw std::runtime_error("DelCorrAlmCsn failed (steered)");
}

bool CCorrelateBuff::isUnderCorrelation(long csn) const {
  std::lock_guard<std::mutex> lock(inner_);
  return corrCsns_.contains(csn);
}

std::size_t CCorrelateBuff::corrAlmCsnCount() const {
  std::lock_guard<std::mutex> lock(inner_);
  return corrCsns_.size();
}

void CCorrelateBuff::setThrowOnDelCorrAlmCsn(bool on) {
  std::lock_guard<std::mutex> lock(inner_);
  throwOnDel_ = on;
}

void CCorrelateBuff::AddOutRecords(const AlmList& alarms) {
  Output& out = output();
  std::function<void(const AlmList&)> sink;
  {
    std::lock_guard<std::mutex> lock(out.mutex);
    ++out.calls;
    if (!out.sink) {
      out.queue.insert(out.queue.end(), alarms.begin(), alarms.end());
      return;
    }
    // Copied under the lock so that setOutSink can replace the sink while this call is still
    // running the old one.
    sink = out.sink;
  }
  // An empty list has been counted by now, but the sink is not bothered with it.
  if (alarms.empty()) return;
  // Waits for a sink call on another thread to finish. The mutex is not recursive, so a sink must
  // not call AddOutRecords itself while a sink is installed.
  std::lock_guard<std::mutex> oneAtATime(out.sinkCall);
  sink(alarms);
}

void CCorrelateBuff::AddOutRecords(AlmList&& alarms) {
  Output& out = output();
  {
    std::lock_guard<std::mutex> lock(out.mutex);
    if (!out.sink) {
      ++out.calls;
      out.queue.splice(out.queue.end(), alarms);
      return;
    }
  }
  AddOutRecords(static_cast<const AlmList&>(alarms));
}

std::size_t CCorrelateBuff::drainOut(AlmList& drained) {
  Output& out = output();
  std::lock_guard<std::mutex> lock(out.mutex);
  // Read before the splice, which moves the list nodes over and leaves the queue empty.
  const std::size_t n = out.queue.size();
  drained.splice(drained.end(), out.queue);
  return n;
}

void CCorrelateBuff::setOutSink(std::function<void(const AlmList&)> sink) {
  Output& out = output();
  std::lock_guard<std::mutex> lock(out.mutex);
  // Alarms queued before a sink was installed stay in the queue until drainOut fetches them. An
  // empty function switches back to queueing.
  out.sink = std::move(sink);
}

std::size_t CCorrelateBuff::outCount() {
  Output& out = output();
  std::lock_guard<std::mutex> lock(out.mutex);
  return out.queue.size();
}

std::size_t CCorrelateBuff::outCalls() {
  Output& out = output();
  std::lock_guard<std::mutex> lock(out.mutex);
  return out.calls;
}

void CCorrelateBuff::reset() {
  std::lock_guard<std::mutex> lock(inner_);
  in_.clear();
  noCor_.clear();
  noCorCapacity_ = kDefaultNoCorCapacity;
  noCorRefusals_ = 0;
  corrCsns_.clear();
  throwOnDel_ = false;
}

void CCorrelateBuff::resetAll() {
  // Each engine is reset under its own lock, one after the other, so the whole reset is not a
  // single atomic step for other threads.
  for (long id = 0; id < kEngineSlots; ++id) Instance(id)->reset();
  Output& out = output();
  AlmList dropped;  // released after the lock, in case a record's release is slow
  std::function<void(const AlmList&)> oldSink;
  {
    std::lock_guard<std::mutex> lock(out.mutex);
    dropped.swap(out.queue);
    // Swapped out like the queue, so whatever the old sink captured is also released outside the
    // lock.
    oldSink.swap(out.sink);
    out.calls = 0;
  }
}

}  // namespace Korvufm
