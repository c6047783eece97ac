// The counting operator new and delete. Blocks are sized by the allocator
// (malloc_usable_size), so a block freed with counting on is subtracted
// whether or not it was counted when allocated: live bytes may go negative
// when counting starts with blocks already out, which the differences taken
// by the caller allow for.
#include "HeapCounter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace bench::heap {

namespace {
bool counting = false;
long long live = 0;
long long peak = 0;
}  // namespace

void setCounting(bool on) { counting = on; }
long long liveBytes() { return live; }
long long peakBytes() { return peak; }
void resetPeak() { peak = live; }

namespace {

void* allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (counting) {
    live += static_cast<long long>(malloc_usable_size(p));
    if (live > peak) peak = live;
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  if (counting) live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace
}  // namespace bench::heap

void* operator new(std::size_t size) { return bench::heap::allocate(size); }
void* operator new[](std::size_t size) { return bench::heap::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return bench::heap::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return bench::heap::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { bench::heap::release(p); }
void operator delete[](void* p) noexcept { bench::heap::release(p); }
void operator delete(void* p, std::size_t) noexcept { bench::heap::release(p); }
void operator delete[](void* p, std::size_t) noexcept { bench::heap::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bench::heap::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bench::heap::release(p); }
