// The facts an engine holds: each with its arrival number and expiry, the
// alpha memories it belongs to, and the timer that retires it.
//
// An alpha memory holds the facts of one class that pass one set of constant
// tests on fields rule text cannot change; rules with the same tests share it.
// Memories are found for a new fact by hashing the fields the tests compare
// with constants. A memory keeps hash indexes on the fields that rules join on.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Rule.h"

namespace vt {

struct FactRecord;

struct IndexKey {
  std::int64_t i = 0;
  std::string_view s;
  bool operator==(const IndexKey& o) const { return i == o.i && s == o.s; }
};

struct IndexKeyHash {
  std::size_t operator()(const IndexKey& k) const {
    return std::hash<std::string_view>{}(k.s) ^ (std::hash<std::int64_t>{}(k.i) * 0x9e3779b97f4a7c15ULL);
  }
};

// Facts of one alpha memory by the value of one field. A string key views
// the fact's own field, which does not change while the fact is held.
class FieldIndex {
 public:
  explicit FieldIndex(const FieldDesc* field) : field_(field) {}
  const FieldDesc* field() const { return field_; }
  void add(FactRecord* fact);
  void remove(FactRecord* fact);
  const std::vector<FactRecord*>* find(const Value& key) const;

 private:
  IndexKey keyOf(const FactRecord* fact) const;

  const FieldDesc* field_;
  std::unordered_map<IndexKey, std::vector<FactRecord*>, IndexKeyHash> buckets_;
};

class AlphaMemory {
 public:
  explicit AlphaMemory(const AlphaSpec& spec) : spec_(spec) {}

  const AlphaSpec& spec() const { return spec_; }
  const std::vector<FactRecord*>& facts() const { return facts_; }
  // Rules and variable positions that read this memory.
  std::vector<std::pair<Rule*, int>>& users() { return users_; }
  // The index on `field`, built over the held facts when first asked for.
  FieldIndex* indexOn(const FieldDesc* field);

  bool accepts(FactRecord* fact) const;  // the tests beyond the hashed equalities
  void add(FactRecord* fact);
  void remove(FactRecord* fact, std::size_t slot);

 private:
  AlphaSpec spec_;
  std::vector<FactRecord*> facts_;
  std::vector<std::unique_ptr<FieldIndex>> indexes_;
  std::vector<std::pair<Rule*, int>> users_;
};

struct Membership {
  AlphaMemory* memory;
  std::size_t slot;  // position in memory->facts()
};

using Timer = std::multimap<std::int64_t, FactRecord*>;

struct FactRecord {
  void* object = nullptr;
  const ClassDesc* cls = nullptr;
  std::uint64_t seq = 0;  // arrival number, from 1
  bool alive = false;
  Timer::iterator due;
  std::vector<Membership> memberships;
};

class WorkingMemory {
 public:
  WorkingMemory() = default;
  WorkingMemory(const WorkingMemory&) = delete;
  WorkingMemory& operator=(const WorkingMemory&) = delete;

  FactRecord* insert(void* object, const ClassDesc* cls, std::int64_t expiryMillis);
  // Takes the fact out of every memory and the timer; the record stays valid
  // (alive = false) until release().
  void unlink(FactRecord* fact);
  void release(FactRecord* fact);

  std::size_t size() const { return timer_.size(); }
  std::uint64_t lastSeq() const { return lastSeq_; }
  const Timer& timer() const { return timer_; }

  // Alpha memories, shared by key and counted by the rules linked to them.
  AlphaMemory* acquireMemory(const AlphaSpec& spec);
  void releaseMemory(AlphaMemory* memory);

 private:
  struct EqualityGroup {
    std::vector<const FieldDesc*> fields;
    std::unordered_map<std::string, std::vector<AlphaMemory*>> byKey;
  };
  struct ClassAlpha {
    std::vector<EqualityGroup> groups;
    std::vector<AlphaMemory*> unindexed;  // memories without an equality test
  };
  struct MemorySlot {
    std::unique_ptr<AlphaMemory> memory;
    int refs = 0;
  };

  static std::string groupKey(const std::vector<const FieldDesc*>& fields, const void* object);
  static std::string specKey(const AlphaSpec& spec);
  void join(FactRecord* fact, AlphaMemory* memory);

  std::deque<FactRecord> records_;
  std::vector<FactRecord*> free_;
  Timer timer_;
  std::uint64_t lastSeq_ = 0;
  std::unordered_map<std::string, MemorySlot> memories_;
  std::unordered_map<const ClassDesc*, ClassAlpha> alpha_;
};

}  // namespace vt
