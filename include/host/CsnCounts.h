// A count per CSN in one flat open-addressing table, probed linearly, with
// deletion by backward shift: adding and removing a CSN allocate nothing
// once the table has grown to the number of CSNs held at once. Not
// thread-safe: its owner guards it (CCorrelateBuff, under its inner mutex).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvufm {

class CsnCounts {
 public:
  // One more of `csn`.
  void add(long csn);
  // One fewer of `csn`; nothing when it is not held.
  void remove(long csn);
  bool contains(long csn) const;
  // How many additions are held, counting a CSN once per addition.
  std::size_t size() const { return total_; }
  // Empty, with the table's memory given back.
  void clear();

 private:
  struct Slot {
    long csn = 0;
    std::uint32_t count = 0;  // 0: the slot is free
  };

  std::size_t home(long csn) const;
  // The slot holding `csn`, or the free slot that ends its probe sequence.
  std::size_t find(long csn) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half in use
  std::size_t used_ = 0;     // slots in use
  std::size_t total_ = 0;    // sum of the counts
  unsigned shift_ = 64;      // 64 - log2(slots_.size())
};

}  // namespace Korvufm
