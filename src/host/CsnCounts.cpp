// The CSN count table: Fibonacci hashing into a power-of-two table, linear
// probing, and backward-shift deletion so that no tombstones build up while
// CSNs come and go for the whole life of the process.
#include "host/CsnCounts.h"

namespace Korvufm {

namespace {
constexpr std::size_t kFirstSize = 64;
constexpr std::uint64_t kFibonacci = 0x9E3779B97F4A7C15ull;
}  // namespace

std::size_t CsnCounts::home(long csn) const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(csn) * kFibonacci) >> shift_);
}

std::size_t CsnCounts::find(long csn) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(csn);
  while (slots_[i].count != 0 && slots_[i].csn != csn) i = (i + 1) & mask;
  return i;
}

void CsnCounts::add(long csn) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[find(csn)];
  if (slot.count == 0) {
    slot.csn = csn;
    ++used_;
  }
  ++slot.count;
  ++total_;
}

void CsnCounts::remove(long csn) {
  if (used_ == 0) return;
  std::size_t hole = find(csn);
  if (slots_[hole].count == 0) return;
  --total_;
  if (--slots_[hole].count != 0) return;
  --used_;
  // Pull back the entries after the hole that may sit in it, so that every
  // entry stays reachable from its home without crossing a free slot.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; slots_[next].count != 0; next = (next + 1) & mask) {
    const std::size_t fromHome = (next - home(slots_[next].csn)) & mask;
    const std::size_t fromHole = (next - hole) & mask;
    if (fromHome >= fromHole) {
      slots_[hole] = slots_[next];
      slots_[next].count = 0;
      hole = next;
    }
  }
}

bool CsnCounts::contains(long csn) const {
  if (used_ == 0) return false;
  return slots_[find(csn)].count != 0;
}

void CsnCounts::clear() {
  std::vector<Slot>().swap(slots_);
  used_ = 0;
  total_ = 0;
  shift_ = 64;
}

void CsnCounts::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  const std::size_t size = old.empty() ? kFirstSize : old.size() * 2;
  slots_.assign(size, Slot());
  shift_ = 64;
  for (std::size_t s = size; s > 1; s >>= 1) --shift_;
  for (const Slot& slot : old) {
    if (slot.count != 0) slots_[find(slot.csn)] = slot;
  }
}

}  // namespace Korvufm
