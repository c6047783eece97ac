// The named mutex guard: names map to mutexes that live until the process ends,
// so a guard never outlives the mutex it holds.
#include "host/FMMutexGuard.h"

#include <map>
#include <memory>

namespace Korvufm {

namespace {

struct NamedMutexes {
  std::mutex tableMutex;  // guards both maps
  std::map<std::string, std::unique_ptr<std::mutex>> byName;
  std::map<std::string, long> taken;
};

NamedMutexes& namedMutexes() {
  static NamedMutexes* table = new NamedMutexes;  // never destroyed: guards may run at exit
  return *table;
}

}  // namespace

CFMMutexGuard::CFMMutexGuard(const std::string& name) {
  NamedMutexes& table = namedMutexes();
  {
    std::lock_guard<std::mutex> lock(table.tableMutex);
    std::unique_ptr<std::mutex>& slot = table.byName[name];
    if (!slot) slot = std::make_unique<std::mutex>();
    m_pMutex = slot.get();
    ++table.taken[name];
  }
  m_pMutex->lock();
}

CFMMutexGuard::~CFMMutexGuard() { m_pMutex->unlock(); }

long CFMMutexGuard::timesTaken(const std::string& name) {
  NamedMutexes& table = namedMutexes();
  std::lock_guard<std::mutex> lock(table.tableMutex);
  auto it = table.taken.find(name);
  return it == table.taken.end() ? 0 : it->second;
}

}  // namespace Korvufm
