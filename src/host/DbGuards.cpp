// The database thread limit and the per-table operation locks.
#include "host/DbGuards.h"

#include <map>
#include <memory>

#include "host/Trace.h"

namespace Korvufmdb {

namespace {

// Limits how many threads work with the database at once and serializes operations on the same
// table. The limit counts threads, not guards: nested holds on one thread share a slot. Table
// guards look up one lasting mutex per name.
std::mutex g_limitMutex;
std::condition_variable g_limitFreed;
int g_limit = 5;
int g_holders = 0;
thread_local int t_depth = 0;  // this thread's nested holds

}  // namespace

CFMThreadLimitSingle::CFMThreadLimitSingle(const char* file, int line) {
  // Only the outermost hold takes a slot. Waiting again in a nested one could deadlock when every
  // slot is held by a thread doing the same.
  if (t_depth++ > 0) return;
  std::unique_lock<std::mutex> lock(g_limitMutex);
  if (g_holders >= g_limit) {
    FM_TRACE(2, 16, "CFMThreadLimitSingle %s:%d waits, %d threads in the database", file, line, g_holders);
    g_limitFreed.wait(lock, [] { return g_holders < g_limit; });
  }
  ++g_holders;
  m_counted = true;
}

CFMThreadLimitSingle::~CFMThreadLimitSingle() {
  --t_depth;
  if (!m_counted) return;
  {
    std::lock_guard<std::mutex> lock(g_limitMutex);
    --g_holders;
  }
  g_limitFreed.notify_one();
}

void CFMThreadLimitSingle::setLimit(int limit) {
  {
    std::lock_guard<std::mutex> lock(g_limitMutex);
    // Current holders are not evicted. Lowered from 5 to 2 with 4 holders, newcomers wait until
    // only one is left.
    g_limit = limit < 1 ? 1 : limit;
  }
  g_limitFreed.notify_all();
}

int CFMThreadLimitSingle::limit() {
  std::lock_guard<std::mutex> lock(g_limitMutex);
  return g_limit;
}

int CFMThreadLimitSingle::holders() {
  std::lock_guard<std::mutex> lock(g_limitMutex);
  return g_holders;
}

// The registry lock is dropped before waiting on the table's mutex, so a busy table does not hold
// up others. Entries are never erased, which keeps the pointer valid, and the mutex is recursive
// so one thread can nest guards on a table.
XRFMTableOperationGuard::XRFMTableOperationGuard(const std::string& table) {
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> tableMutexes;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    std::unique_ptr<std::recursive_mutex>& slot = tableMutexes[table];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    m_mutex = slot.get();
  }
  m_mutex->lock();
}

XRFMTableOperationGuard::~XRFMTableOperationGuard() { m_mutex->unlock(); }

}  // namespace Korvufmdb
