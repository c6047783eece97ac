// Bounds how long a thread waits on a database server that has stopped
// answering. libpq waits on its socket without a limit, and a server that is
// stopped (not gone) keeps the connection open, so neither TCP nor the
// server's own statement time-out ends the wait. A call arms a deadline with
// the connection's socket; when it passes before the call disarms it, the
// socket is shut down, so the waiting call fails at once as on a lost
// connection. Any thread may arm and disarm; one thread of the watch waits for
// the deadlines. The watch lives until the process ends, so that connections
// closed by static destructors are still watched.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace Korvufmdb {

class DbAnswerWatch {
 public:
  static DbAnswerWatch& instance();

  // Watches `socket` for `timeoutMs`; the ticket to disarm it with, 0 when
  // nothing is watched (timeoutMs <= 0 or no socket). The caller keeps the
  // socket open until it disarms the ticket.
  std::uint64_t arm(int socket, long timeoutMs);
  // True when the ticket's deadline has passed and its socket was shut down.
  bool fired(std::uint64_t ticket) const;
  // Stops watching; true when the deadline had passed.
  bool disarm(std::uint64_t ticket);

  DbAnswerWatch(const DbAnswerWatch&) = delete;
  DbAnswerWatch& operator=(const DbAnswerWatch&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  struct Watched {
    Clock::time_point deadline;
    int socket;
    bool fired;
  };
  DbAnswerWatch() = default;
  void watch();

  mutable std::mutex m_mutex;  // guards the members below
  std::condition_variable m_changed;
  std::map<std::uint64_t, Watched> m_watched;
  std::uint64_t m_lastTicket = 0;
  bool m_started = false;  // the thread, started with the first deadline
};

}  // namespace Korvufmdb
