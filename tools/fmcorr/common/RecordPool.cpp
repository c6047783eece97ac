// Records given back to their pool.
#include "common/RecordPool.h"

#include <mutex>
#include <utility>

namespace fmcorr {

using Node = Korvufm::AlmHandle::Node;

// What the releasing threads give back to, and what counts the records made:
// it lives until the pool has closed and the last of them is deleted.
class RecordPool::Home final : public Korvufm::FMSmartHome<Korvufm::AlmRecord_t> {
 public:
  void giveBack(Node* node) noexcept override {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closed_) {
        returned_.push_back(node);
        return;
      }
      last = --alive_ == 0;
    }
    deleteNode(node);
    if (last) delete this;
  }

  // Everything given back since the last call, into `ready` (empty).
  void takeReturned(std::vector<Node*>& ready) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready.swap(returned_);
  }

  Node* make() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++alive_;
    }
    return new Node{new Korvufm::AlmRecord_t, {1}, this};
  }

  // The pool ends: the records it holds are deleted, those still out will be
  // on release.
  void close(std::vector<Node*>& ready) {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      ready.insert(ready.end(), returned_.begin(), returned_.end());
      returned_.clear();
      alive_ -= static_cast<long>(ready.size());
      last = alive_ == 0;
    }
    for (Node* node : ready) deleteNode(node);
    ready.clear();
    if (last) delete this;
  }

 private:
  static void deleteNode(Node* node) {
    delete node->object;
    delete node;
  }

  std::mutex mutex_;
  std::vector<Node*> returned_;
  long alive_ = 0;  // records made and not deleted
  bool closed_ = false;
};

RecordPool::RecordPool() : home_(new Home) {}

RecordPool::~RecordPool() { home_->close(ready_); }

Korvufm::AlmHandle RecordPool::take() {
  if (ready_.empty()) home_->takeReturned(ready_);
  if (ready_.empty()) return Korvufm::AlmHandle::adopt(home_->make());
  Node* node = ready_.back();
  ready_.pop_back();
  // The last release left the count at 0; the acquire of that release, then
  // the home's lock, made the holders' writes to the record this thread's.
  node->count.store(1, std::memory_order_relaxed);
  return Korvufm::AlmHandle::adopt(node);
}

}  // namespace fmcorr
