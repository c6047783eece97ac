// The facts an engine holds: each with its arrival number and expiry, the
// alpha memories it belongs to, and the timer that retires it.
//
// An alpha memory holds the facts of one class that pass one set of constant
// tests on fields rule text cannot change; rules with the same tests share it.
// Memories are found for a new fact by hashing the fields the tests compare
// with constants.
//
// Joins on a field go through one index per class and field, shared by all
// memories: a value leads to the facts holding it, ordered by memory. A new
// fact that seeds many rules joining on the same value thus pays for one hash
// look-up, and each rule then finds its memory's run in a short list.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Rule.h"

namespace vt {

struct FactRecord;
class SeedRouter;

// A field value as an index key, with its hash computed once. A string key
// views the text of a held fact, which does not change while it is held.
struct IndexKey {
  std::size_t hash = 0;
  std::int64_t i = 0;
  std::string_view s;
  bool operator==(const IndexKey& o) const { return hash == o.hash && i == o.i && s == o.s; }
};

inline IndexKey indexKeyOf(const Value& value) {
  IndexKey k;
  if (value.kind == Kind::Str) {
    k.s = *value.s;
    k.hash = std::hash<std::string_view>{}(k.s);
  } else {
    k.i = value.i;
    k.hash = static_cast<std::size_t>(value.i) * 0x9e3779b97f4a7c15ULL;
  }
  return k;
}

// Whether a fact's field holds the constant of one of an alpha memory's equality
// tests, decided as the memories decide it.
bool passesEquality(const std::pair<const FieldDesc*, Operand>& equality, const void* object);

// Held facts of one class by the value of one field, each under every alpha
// memory it is in that the index serves; an entry is ordered by memory.
class FieldIndex {
 public:
  struct Held {
    AlphaMemory* memory;
    FactRecord* fact;
  };
  using Entry = std::vector<Held>;
  using Range = std::pair<const Held*, const Held*>;

  // Memories the index serves have a small number each, reused once a
  // memory leaves; an entry keeps a bit for each of the first kMembers
  // numbers whose memory holds a fact there.
  static constexpr int kMembers = 64;

  explicit FieldIndex(const FieldDesc* field) : field_(field) {}
  const FieldDesc* field() const { return field_; }
  // The number of `memory`, given when first asked for.
  int enroll(const AlphaMemory* memory);
  // Frees the number of a memory that holds no fact here any more.
  void leave(const AlphaMemory* memory);
  // The number of `memory`, or -1 if it is not enrolled.
  int memberOf(const AlphaMemory* memory) const;
  void add(FactRecord* fact, AlphaMemory* memory, int member);
  void remove(FactRecord* fact, AlphaMemory* memory, int member);
  const Entry* find(const IndexKey& key) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[probe(key)];
    return slot.entry.empty() ? nullptr : &slot.entry;
  }
  // As find, also setting `members` to the bits of the memories with a fact in the entry.
  const Entry* find(const IndexKey& key, std::uint64_t& members) const {
    members = 0;
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[probe(key)];
    members = slot.members;
    return slot.entry.empty() ? nullptr : &slot.entry;
  }
  // Counts the entries that came and went: an entry found stays where it is,
  // and what was not found stays missing, while it stays the same.
  std::uint64_t shape() const { return shape_; }
  // The facts of `memory` in the entry (empty range if none).
  static Range slice(const Entry& entry, const AlphaMemory* memory);

 private:
  static constexpr std::size_t kShortText = 16;
  // An open-addressing table, probed linearly: a key's entry sits in the
  // first slot from its home on, with no node to allocate per key. A slot is
  // free when its entry is empty; a freed slot keeps a small buffer for the
  // next key that lands there.
  struct Slot {
    IndexKey key;
    Entry entry;
    std::uint64_t members = 0;  // bit m: memory number m holds a fact here
    // A copy of a short text key: comparing with it does not reach into the
    // held fact's object, which has mostly left the cache.
    char text[kShortText];
  };

  // Inline, as the look-ups that call them are hot: an exported function of
  // a shared library is called through its PLT and is not inlined.
  IndexKey keyOf(const FactRecord* fact) const;  // defined after FactRecord
  std::size_t home(std::size_t hash) const {
    // Fibonacci hashing: the top bits of the product mix every bit of the hash.
    return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ULL) >> shift_);
  }
  // The slot holding `key`, or the free slot where it would go.
  std::size_t probe(const IndexKey& key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(key.hash);
    while (!slots_[i].entry.empty() && !holds(slots_[i], key)) i = (i + 1) & mask;
    return i;
  }
  static bool holds(const Slot& slot, const IndexKey& key) {
    if (slot.key.hash != key.hash || slot.key.i != key.i || slot.key.s.size() != key.s.size()) return false;
    if (key.s.empty()) return true;  // a number, or the empty text
    if (key.s.size() <= kShortText) return std::memcmp(slot.text, key.s.data(), key.s.size()) == 0;
    return slot.key.s == key.s;
  }
  void grow();
  void erase(std::size_t slot);

  const FieldDesc* field_;
  std::vector<const AlphaMemory*> members_;  // by number; null: free
  std::vector<Slot> slots_;                  // a power of two of them, or none
  std::size_t used_ = 0;
  unsigned shift_ = 64;  // 64 - log2 of slots_.size()
  std::uint64_t shape_ = 0;
};

class AlphaMemory {
 public:
  AlphaMemory(const AlphaPattern& alphaPattern, class WorkingMemory& owner);
  ~AlphaMemory();

  const AlphaPattern& alphaPattern() const { return pattern_; }
  const std::vector<FactRecord*>& facts() const { return facts_; }
  // Rules and variable positions that read this memory.
  std::vector<std::pair<Rule*, int>>& users() { return users_; }
  // A new user, routed from now on (its rule's join steps linked already).
  void addUser(Rule* rule, int var);
  // The rules a new fact of this memory may seed; rebuilt, without the fresh
  // rules, when asked for after invalidateRouter().
  const SeedRouter& router();
  void invalidateRouter();
  // The class index on `field`, this memory's facts added when first asked for.
  FieldIndex* indexOn(const FieldDesc* field);
  // Takes this memory's facts out of the class indexes it is in.
  void leaveIndexes();

  bool accepts(FactRecord* fact) const;  // the tests beyond the hashed equalities
  void add(FactRecord* fact);
  void remove(FactRecord* fact, std::size_t slot);

 private:
  AlphaPattern pattern_;
  class WorkingMemory& owner_;
  std::vector<FactRecord*> facts_;
  std::vector<FieldIndex*> indexes_;
  std::vector<int> members_;  // this memory's number in each of indexes_
  std::vector<std::pair<Rule*, int>> users_;
  std::unique_ptr<SeedRouter> router_;
};

struct Membership {
  AlphaMemory* memory;
  std::size_t slot;  // position in memory->facts()
};

// The memories a fact is in: a few, kept in place; more spill to the heap.
class MembershipList {
 public:
  Membership* begin() { return data(); }
  Membership* end() { return data() + size_; }
  const Membership* begin() const { return const_cast<MembershipList*>(this)->data(); }
  const Membership* end() const { return begin() + size_; }
  void push_back(const Membership& m);
  void clear() {
    size_ = 0;
    spilled_.clear();
  }
  void erase(const AlphaMemory* memory);

 private:
  static constexpr std::size_t kInPlace = 3;
  Membership* data() { return spilled_.empty() ? inPlace_ : spilled_.data(); }

  Membership inPlace_[kInPlace] = {};
  std::vector<Membership> spilled_;  // all of them, once there are more than kInPlace
  std::size_t size_ = 0;
};

// The index keys of a fact's stable fields, each computed when first asked
// for: a new fact is looked up and filed by the same few fields many times,
// and a key's getter may hash a text (a key declared with sameKeyWhen). The
// first few fields asked for are kept; others are computed every time.
class KeyCache {
 public:
  IndexKey of(const FieldDesc* field, const void* object) {
    for (std::uint32_t k = 0; k < count_; ++k) {
      if (fields_[k] == field) return keyAt(k);
    }
    const IndexKey key = indexKeyOf(field->get(object));
    const bool text = field->kind == Kind::Str;
    if (count_ < kSize && !(text && key.s.size() >= kNumber)) {
      fields_[count_] = field;
      hashes_[count_] = key.hash;
      words_[count_] =
          text ? reinterpret_cast<std::uintptr_t>(key.s.data()) : static_cast<std::uint64_t>(key.i);
      sizes_[count_] = text ? static_cast<std::uint32_t>(key.s.size()) : kNumber;
      ++count_;
    }
    return key;
  }
  void clear() { count_ = 0; }

 private:
  // Kept in parts rather than as IndexKeys, so that a record stays small.
  static constexpr std::size_t kSize = 3;
  static constexpr std::uint32_t kNumber = 0xffffffff;  // in sizes_: the key is a number
  IndexKey keyAt(std::uint32_t k) const {
    IndexKey key;
    key.hash = hashes_[k];
    if (sizes_[k] == kNumber) {
      key.i = static_cast<std::int64_t>(words_[k]);
    } else {
      key.s = std::string_view(reinterpret_cast<const char*>(words_[k]), sizes_[k]);
    }
    return key;
  }

  const FieldDesc* fields_[kSize] = {};
  std::size_t hashes_[kSize] = {};
  std::uint64_t words_[kSize] = {};  // the number, or where the text is
  std::uint32_t sizes_[kSize] = {};  // the text's length, or kNumber
  std::uint32_t count_ = 0;
};

struct FactRecord {
  void* object = nullptr;
  const ClassDesc* cls = nullptr;
  std::uint64_t seq = 0;  // arrival number, from 1
  bool alive = false;
  MembershipList memberships;
  // Of stable fields only, whose values stay as they are while the fact is held.
  mutable KeyCache keys;

  IndexKey keyOf(const FieldDesc* field) const { return keys.of(field, object); }
};

inline IndexKey FieldIndex::keyOf(const FactRecord* fact) const { return fact->keyOf(field_); }

// When facts are due: a min-heap on (expiry, arrival). A fact taken out before
// its time leaves its entry behind; entries whose record is no longer that
// fact are skipped, and dropped in bulk when they outnumber the live ones.
class Timer {
 public:
  void add(FactRecord* fact, std::int64_t expiryMillis);
  // The live fact due first, if it is due by `limitMillis`; null otherwise.
  FactRecord* due(std::int64_t limitMillis);
  // The expiry of the live fact due first; false when none is held.
  bool nextExpiry(std::int64_t& millis);
  void compactIfStale(std::size_t live);

 private:
  struct Entry {
    std::int64_t expiry;
    std::uint64_t seq;
    FactRecord* fact;
    bool stale() const { return !fact->alive || fact->seq != seq; }
    // std::push_heap keeps the greatest on top: "greater" is "due later".
    bool operator<(const Entry& o) const { return expiry != o.expiry ? expiry > o.expiry : seq > o.seq; }
  };
  std::vector<Entry> heap_;
};

class WorkingMemory {
 public:
  WorkingMemory() = default;
  WorkingMemory(const WorkingMemory&) = delete;
  WorkingMemory& operator=(const WorkingMemory&) = delete;

  FactRecord* insert(void* object, const ClassDesc* cls, std::int64_t expiryMillis);
  // Takes the fact out of every memory; the record stays valid (alive =
  // false) until release().
  void unlink(FactRecord* fact);
  void release(FactRecord* fact);

  std::size_t size() const { return live_; }
  // The held fact of that object, or null; looks at every record (for explain).
  const FactRecord* find(const void* object) const;
  std::uint64_t lastSeq() const { return lastSeq_; }
  // The held fact due first, if it is due by `limitMillis`.
  FactRecord* due(std::int64_t limitMillis) { return timer_.due(limitMillis); }
  bool nextExpiry(std::int64_t& millis) { return timer_.nextExpiry(millis); }

  // Alpha memories, shared by key and counted by the rules linked to them.
  AlphaMemory* acquireMemory(const AlphaPattern& alphaPattern);
  void releaseMemory(AlphaMemory* memory);
  FieldIndex* classIndex(const ClassDesc* cls, const FieldDesc* field);

 private:
  // The memories whose equality tests compare the same fields, by a hash of
  // their constants; a fact's values hash alike when they may equal them.
  struct EqualityGroup {
    std::vector<const FieldDesc*> fields;
    std::unordered_map<std::size_t, std::vector<AlphaMemory*>> byHash;
  };
  struct ClassAlpha {
    std::vector<EqualityGroup> groups;
    std::vector<AlphaMemory*> unindexed;  // memories without an equality test
  };
  struct MemorySlot {
    std::unique_ptr<AlphaMemory> memory;
    int refs = 0;
  };

  static std::size_t factHash(const std::vector<const FieldDesc*>& fields, const FactRecord* fact);
  static std::size_t patternHash(const AlphaPattern& alphaPattern);
  void join(FactRecord* fact, AlphaMemory* memory);

  // Records, a block at a time (a record is large, and stays where it is
  // until the engine goes): each block full but the last, which holds lastUsed_.
  static constexpr std::size_t kBlock = 64;
  std::vector<std::unique_ptr<FactRecord[]>> blocks_;
  std::size_t lastUsed_ = 0;
  std::size_t blockSize(std::size_t b) const { return b + 1 == blocks_.size() ? lastUsed_ : kBlock; }
  std::vector<FactRecord*> free_;
  Timer timer_;
  std::size_t live_ = 0;
  std::uint64_t lastSeq_ = 0;
  std::unordered_map<std::string, MemorySlot> memories_;
  std::unordered_map<const ClassDesc*, ClassAlpha> alpha_;
  std::map<std::pair<const ClassDesc*, const FieldDesc*>, std::unique_ptr<FieldIndex>> indexes_;
};

}  // namespace vt
