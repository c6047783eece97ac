// Scopes every database access of the host holds: a limit on how many threads
// use the database at once, and a lock per table around statements on it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

namespace Korvufmdb {

// Held for the whole of one database access. At most limit() threads hold it
// at once, so no more threads wait on the pool than it has connections; a
// thread that already holds it passes again at once.
class CFMThreadLimitSingle {
 public:
  CFMThreadLimitSingle(const char* file, int line);
  ~CFMThreadLimitSingle();

  static void setLimit(int limit);  // the pool sets it to its size
  static int limit();
  static int holders();  // watching

  CFMThreadLimitSingle(const CFMThreadLimitSingle&) = delete;
  CFMThreadLimitSingle& operator=(const CFMThreadLimitSingle&) = delete;

 private:
  bool m_counted = false;
};

// Held around each statement on one table, so that a bulk delete, a truncate
// and the inserts of one process do not interleave on it. Re-entrant.
class XRFMTableOperationGuard {
 public:
  explicit XRFMTableOperationGuard(const std::string& table);
  ~XRFMTableOperationGuard();

  XRFMTableOperationGuard(const XRFMTableOperationGuard&) = delete;
  XRFMTableOperationGuard& operator=(const XRFMTableOperationGuard&) = delete;

 private:
  std::recursive_mutex* m_mutex;
};

}  // namespace Korvufmdb
