// The FM server's named mutex guard: one process-wide mutex per name, held
// from construction to the end of the guard's scope.
#pragma once

#include <mutex>
#include <string>

namespace Korvufm {

class CFMMutexGuard {
 public:
  explicit CFMMutexGuard(const std::string& name);
  ~CFMMutexGuard();
  CFMMutexGuard(const CFMMutexGuard&) = delete;
  CFMMutexGuard& operator=(const CFMMutexGuard&) = delete;

  // Watching: how many guards have been taken under this name so far.
  static long timesTaken(const std::string& name);

 private:
  std::mutex* m_pMutex;
};

}  // namespace Korvufm
