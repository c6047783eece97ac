// Lending and taking back pooled connections.
#include "host/DbConnPool.h"

#include <chrono>

namespace Korvufmdb {

// Lends out a fixed set of database connections and takes them back. The pool owns every
// connection for its whole life, while the free list holds plain pointers to those not lent,
// guarded by the mutex. Acquiring waits for a free one and reopens it if it is closed; releasing
// rolls back an open transaction before the next borrower can get it. FMAutoTransaction wraps the
// pair, borrowing on first use and giving back on destruction.
KorvuDBConnPool::KorvuDBConnPool(const DbUrl& url, const std::string& password, int size) : m_url(url) {
  // A private in-memory SQLite database lives in its one connection.
  const int count = m_url.inMemory() ? 1 : (size < 1 ? 1 : size);
  for (int i = 0; i < count; ++i) {
    m_connections.push_back(std::make_unique<SAConnection>(m_url, password));
    m_free.push_back(m_connections.back().get());
  }
}

SAConnection* KorvuDBConnPool::acquire(long timeoutMs) {
  SAConnection* connection = nullptr;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A negative time-out counts as 0: one look at the free list without waiting.
    if (!m_freed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [this] { return !m_free.empty(); })) {
      throw SAException(SAErrorClass::Unavailable, "no free connection to " + m_url.display() + " within " +
                                                       std::to_string(timeoutMs) + " ms");
    }
    connection = m_free.back();
    m_free.pop_back();
  }
  // Connecting happens outside the lock, so a slow server does not hold up other threads.
  if (!connection->isConnected()) {
    try {
      connection->Disconnect();
      connection->Connect();
    } catch (...) {
      // Without this a failed connect would shrink the pool by one for good.
      release(connection);
      throw;
    }
  }
  return connection;
}

void KorvuDBConnPool::release(SAConnection* connection) {
  if (!connection) return;
  if (connection->inTransaction()) {
    try {
      connection->Rollback();
    } catch (const SAException&) {
      connection->Disconnect();  // opened again when next lent
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(connection);
  }
  m_freed.notify_one();
}

void KorvuDBConnPool::disconnectIdle() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Lent connections are not in this list and stay open; acquire() reopens the closed ones.
  for (SAConnection* connection : m_free) connection->Disconnect();
}

int KorvuDBConnPool::inUse() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_connections.size() - m_free.size());
}

FMAutoTransaction::~FMAutoTransaction() {
  if (m_connection) m_pool->release(m_connection);
}

SAConnection* FMAutoTransaction::getConn() {
  if (!m_connection) {
    if (!m_pool) throw SAException(SAErrorClass::Unavailable, "no connection pool");
    m_connection = m_pool->acquire(m_timeoutMs);
  }
  return m_connection;
}

}  // namespace Korvufmdb
