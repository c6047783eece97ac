// The last failure of a database service, and the scope that routes the
// shared helpers' failures to it.
#include "host/DbLastFailure.h"

#include <utility>

namespace Korvufmdb {

namespace {

// Keeps the latest database failure with a running count, and lets each thread name the record
// that current() returns. Scopes nest: each remembers the one before it and puts it back when it
// ends, so they must end in reverse order on the thread that opened them.
thread_local DbLastFailure* t_scopeRecord = nullptr;  // this thread's innermost DbFailureScope

}  // namespace

DbFailure DbFailure::of(const SAException& error, std::string operation) {
  DbFailure failure;
  failure.errorClass = error.ErrClass();
  failure.nativeCode = error.ErrNativeCode();
  failure.text = error.ErrText();
  failure.operation = std::move(operation);
  return failure;
}

void DbLastFailure::record(DbFailure failure) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++count_;
  last_ = std::move(failure);
}

std::uint64_t DbLastFailure::count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return count_;
}

std::optional<DbFailure> DbLastFailure::last() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return last_;
}

// The caller passes a count() taken earlier. With 3 passed, a count still at 3 gives nothing; at 4
// it gives the latest failure.
std::optional<DbFailure> DbLastFailure::lastSince(std::uint64_t counted) const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (count_ <= counted) return std::nullopt;
  return last_;
}

void DbLastFailure::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The count stays, so marks taken earlier still compare correctly.
  last_.reset();
}

DbFailureScope::DbFailureScope(DbLastFailure& record) : m_previous(t_scopeRecord) { t_scopeRecord = &record; }

DbFailureScope::~DbFailureScope() { t_scopeRecord = m_previous; }

DbLastFailure* DbFailureScope::current() { return t_scopeRecord; }

}  // namespace Korvufmdb
