// A queue between two threads of the replay, holding at most a few items so
// that a fast stage waits for a slow one instead of filling memory. Closing it
// ends both sides: a producer's push fails from then on, a consumer takes what
// is left and then hears the end. tryPush and tryPop never wait: a queue that
// hands emptied buffers back to their producer uses them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace fmcorr {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room; false (the item dropped) once the queue is closed.
  bool push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    roomOrClosed_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    itemOrClosed_.notify_one();
    return true;
  }

  // Waits for an item; false once the queue is closed and empty.
  bool pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    itemOrClosed_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    roomOrClosed_.notify_one();
    return true;
  }

  // Without waiting: false (the item dropped) when the queue is full or closed.
  bool tryPush(T&& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    itemOrClosed_.notify_one();
    return true;
  }

  // Without waiting: false when the queue is empty.
  bool tryPop(T& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    roomOrClosed_.notify_one();
    return true;
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    roomOrClosed_.notify_all();
    itemOrClosed_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable roomOrClosed_;
  std::condition_variable itemOrClosed_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace fmcorr
