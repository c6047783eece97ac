// Shutting down the sockets of calls that wait past their deadline.
#include "DbAnswerWatch.h"

#include <sys/socket.h>

#include <thread>

namespace Korvufmdb {

// Holds the armed deadlines in a map that callers and one detached thread share under m_mutex.
// Arming adds an entry and wakes the thread, which rescans the map, shuts down overdue sockets and
// sleeps until the nearest deadline left. A fired entry stays in the map until its caller disarms
// it, so the outcome can still be asked for.
DbAnswerWatch& DbAnswerWatch::instance() {
  static DbAnswerWatch* const watch = new DbAnswerWatch;  // never destroyed: see the header
  return *watch;
}

std::uint64_t DbAnswerWatch::arm(int socket, long timeoutMs) {
  if (socket < 0 || timeoutMs <= 0) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counting starts at 1, which leaves 0 free to mean that nothing is watched.
  const std::uint64_t ticket = ++m_lastTicket;
  m_watched[ticket] = Watched{Clock::now() + std::chrono::milliseconds(timeoutMs), socket, false};
  if (!m_started) {
    std::thread([this] { watch(); }).detach();
    m_started = true;
  }
  m_changed.notify_all();
  return ticket;
}

bool DbAnswerWatch::fired(std::uint64_t ticket) const {
  if (ticket == 0) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto watched = m_watched.find(ticket);
  return watched != m_watched.end() && watched->second.fired;
}

bool DbAnswerWatch::disarm(std::uint64_t ticket) {
  if (ticket == 0) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto watched = m_watched.find(ticket);
  if (watched == m_watched.end()) return false;
  const bool wasFired = watched->second.fired;
  // The thread is not woken: at the old deadline it finds no entry and sleeps again.
  m_watched.erase(watched);
  return wasFired;
}

void DbAnswerWatch::watch() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    Clock::time_point next = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    for (auto& entry : m_watched) {
      Watched& watched = entry.second;
      if (watched.fired) continue;
      if (watched.deadline <= now) {
        // Under the lock: the socket stays open until its ticket is disarmed.
        ::shutdown(watched.socket, SHUT_RDWR);
        // Later passes skip the entry, so its socket is shut down once.
        watched.fired = true;
      } else if (watched.deadline < next) {
        next = watched.deadline;
      }
    }
    if (next == Clock::time_point::max()) {
      m_changed.wait(lock);
    } else {
      m_changed.wait_until(lock, next);
    }
  }
}

}  // namespace Korvufmdb
