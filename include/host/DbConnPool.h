// The pool of database connections and the scope that lends one out.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/SqlAccess.h"

namespace Korvufmdb {

// A fixed number of connections to one database, opened when first lent and
// opened again when found broken.
class KorvuDBConnPool {
 public:
  KorvuDBConnPool(const DbUrl& url, const std::string& password, int size);

  // A connected connection, waiting up to timeoutMs for a free one.
  // SAException (Unavailable) on time-out or when it cannot be opened.
  SAConnection* acquire(long timeoutMs);
  // Takes a connection back; an open transaction is rolled back.
  void release(SAConnection* connection);

  // Closes the connections not lent out; they open again when next lent.
  void disconnectIdle();

  const DbUrl& url() const { return m_url; }
  int size() const { return static_cast<int>(m_connections.size()); }
  int inUse() const;

  KorvuDBConnPool(const KorvuDBConnPool&) = delete;
  KorvuDBConnPool& operator=(const KorvuDBConnPool&) = delete;

 private:
  const DbUrl m_url;
  std::vector<std::unique_ptr<SAConnection>> m_connections;
  mutable std::mutex m_mutex;  // guards m_free
  std::condition_variable m_freed;
  std::vector<SAConnection*> m_free;
};

// Lends one pooled connection for a scope. Statements on it commit one by one
// (a batch as one transaction) unless the holder calls Begin() on the
// connection; a transaction still open when the scope ends is rolled back.
class FMAutoTransaction {
 public:
  FMAutoTransaction(KorvuDBConnPool* pool, long timeoutMs) : m_pool(pool), m_timeoutMs(timeoutMs) {}
  ~FMAutoTransaction();

  // The lent connection, taken on first call; SAException when none can be had.
  SAConnection* getConn();

  FMAutoTransaction(const FMAutoTransaction&) = delete;
  FMAutoTransaction& operator=(const FMAutoTransaction&) = delete;

 private:
  KorvuDBConnPool* m_pool;
  long m_timeoutMs;
  SAConnection* m_connection = nullptr;
};

}  // namespace Korvufmdb
