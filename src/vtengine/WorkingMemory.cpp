// Facts, alpha memories and their indexes.
#include "WorkingMemory.h"

#include <algorithm>
#include <limits>

#include "SeedRouter.h"

namespace vt {

namespace {

// Only a's kind is looked at, so both values must be of the same kind: a text on one side alone
// would read the other's text pointer.
bool sameValue(const Value& a, const Value& b) {
  if (a.kind == Kind::Str) return *a.s == *b.s;
  return a.i == b.i;
}

// Adds one value to the hash of a list of values, in order.
std::size_t hashMore(std::size_t hash, std::size_t valueHash) {
  // The multiplication between values makes their order count. A fact and a pattern therefore
  // reach the same hash only by feeding equal values in the same field order.
  return (hash ^ valueHash) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
}

// Settles what a hash match only suggests. A pattern without equalities passes.
bool passesEqualities(const AlphaPattern& pattern, const void* object) {
  for (const auto& eq : pattern.equalities) {
    if (!passesEquality(eq, object)) return false;
  }
  return true;
}

}  // namespace

bool passesEquality(const std::pair<const FieldDesc*, Operand>& equality, const void* object) {
  return sameValue(equality.first->get(object), equality.second.constant);
}

namespace {

// A function object rather than a function, so that the searches inline it.
struct ByMemory {
  // Entries are ordered by the memory's address. The order itself means nothing, but it brings one
  // memory's facts together as a run.
  bool operator()(const FieldIndex::Held& h, const AlphaMemory* m) const { return h.memory < m; }
};
constexpr ByMemory byMemory;

// The first of [begin, end) whose memory is not before `memory`: most entries
// are short, and a short one is read faster from the start.
template <class It>
It firstOf(It begin, It end, const AlphaMemory* memory) {
  // Both searches give the same position, or `end` when there is none, so 16 affects speed alone.
  // Both need the range sorted by memory.
  if (end - begin > 16) return std::lower_bound(begin, end, memory, byMemory);
  while (begin != end && begin->memory < memory) ++begin;
  return begin;
}

}  // namespace

// Starts at 16 slots and doubles from there, which keeps the size a power of two so that `& mask`
// can stand in for a modulo.
void FieldIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  const std::size_t size = old.empty() ? 16 : 2 * old.size();
  slots_ = std::vector<Slot>(size);
  // Has to be set before home() is called below. For 16 slots the shift is 64 - 4 = 60, leaving
  // four bits, so homes run from 0 to 15.
  shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
  const std::size_t mask = size - 1;
  for (Slot& slot : old) {
    if (slot.entry.empty()) continue;
    // The keys are distinct: each goes to the first free slot from its home.
    std::size_t i = home(slot.key.hash);
    while (!slots_[i].entry.empty()) i = (i + 1) & mask;
    slots_[i] = std::move(slot);
  }
  ++shape_;  // entries moved
}

// Asking twice gives the same number. A freed number is reused before the list grows, which keeps
// more memories below kMembers, where they have a bit.
int FieldIndex::enroll(const AlphaMemory* memory) {
  const int known = memberOf(memory);
  if (known >= 0) return known;
  auto free = std::find(members_.begin(), members_.end(), nullptr);
  if (free != members_.end()) {
    *free = memory;
    return static_cast<int>(free - members_.begin());
  }
  members_.push_back(memory);
  return static_cast<int>(members_.size() - 1);
}

// The place is nulled, not erased, so the other memories keep their numbers. The leaver's facts
// must be out already, or their bits would pass to whichever memory gets the number next.
void FieldIndex::leave(const AlphaMemory* memory) {
  auto at = std::find(members_.begin(), members_.end(), memory);
  if (at != members_.end()) *at = nullptr;
}

int FieldIndex::memberOf(const AlphaMemory* memory) const {
  auto at = std::find(members_.begin(), members_.end(), memory);
  return at == members_.end() ? -1 : static_cast<int>(at - members_.begin());
}

void FieldIndex::add(FactRecord* fact, AlphaMemory* memory, int member) {
  // Runs before the probe because growing moves slots, and because probing needs a table. With 16
  // slots the eighth key fits (2 * 8 = 16), while with eight in use the next add grows to 32. The
  // free half also guarantees that a probe ends.
  if (2 * (used_ + 1) > slots_.size()) grow();  // at most half full
  const IndexKey key = keyOf(fact);
  Slot& slot = slots_[probe(key)];
  Entry& entry = slot.entry;
  // Numbers from 64 on get no bit, as shifting a 64-bit value that far is undefined.
  if (member < kMembers) slot.members |= std::uint64_t{1} << member;
  if (entry.empty()) {
    slot.key = key;
    // Longer texts are compared through key.s instead, and an empty one needs no bytes.
    if (!key.s.empty() && key.s.size() <= kShortText) std::memcpy(slot.text, key.s.data(), key.s.size());
    ++used_;
    ++shape_;
    entry.reserve(4);
    entry.push_back(Held{memory, fact});
    return;
  }
  // A new fact goes to the front of its memory's run. shape_ stays the same since the entry does
  // not move, but its elements may, so a slice() taken earlier is no longer valid.
  entry.insert(firstOf(entry.begin(), entry.end(), memory), Held{memory, fact});
}

void FieldIndex::erase(std::size_t hole) {
  // Backward shift: each later slot of the run whose home is not in
  // (hole, slot] moves into the hole, so that no probe meets a gap before its
  // key. The emptied entry's buffer travels with the hole.
  const std::size_t mask = slots_.size() - 1;
  // Swapping with a temporary really frees a large buffer, which clear() would keep.
  if (slots_[hole].entry.capacity() > 8) Entry().swap(slots_[hole].entry);
  for (std::size_t j = (hole + 1) & mask; !slots_[j].entry.empty(); j = (j + 1) & mask) {
    const std::size_t k = home(slots_[j].key.hash);
    // The two cases handle wrap-around. With 16 slots, hole 15 and j = 1, a key with home 0 stays,
    // since 0 <= 1; one with home 15 fails both tests and moves into the hole.
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (stays) continue;
    std::swap(slots_[hole], slots_[j]);
    hole = j;
  }
  --used_;
  ++shape_;
}

// The key is worked out again from the fact, so its object must still be readable here unless the
// key is cached. A fact that is not filed leaves the index unchanged.
void FieldIndex::remove(FactRecord* fact, AlphaMemory* memory, int member) {
  if (slots_.empty()) return;
  const IndexKey key = keyOf(fact);
  const std::size_t at = probe(key);
  Slot& slot = slots_[at];
  Entry& entry = slot.entry;
  if (entry.empty()) return;
  const auto first = firstOf(entry.begin(), entry.end(), memory);
  for (auto h = first; h != entry.end() && h->memory == memory; ++h) {
    if (h->fact == fact) {
      // The memory's facts stay together from `first` on.
      const bool last = h == first && (h + 1 == entry.end() || (h + 1)->memory != memory);
      // The bit goes only with the memory's final fact in this entry. In a run of two, removing
      // the first finds the same memory next to it, and removing the second finds h != first.
      if (last && member < kMembers) slot.members &= ~(std::uint64_t{1} << member);
      entry.erase(h);
      break;
    }
  }
  if (entry.empty()) {
    // The shift may bring another key into this slot, so `slot` and `entry` must not be used
    // afterwards.
    erase(at);
  } else if (field_->kind == Kind::Str && slot.key.s.data() == key.s.data()) {
    // The key viewed the leaving fact's text: let it view a fact that stays
    // (same text, same hash: the entry stays where it is).
    slot.key = keyOf(entry.front().fact);
  }
}

FieldIndex::Range FieldIndex::slice(const Entry& entry, const AlphaMemory* memory) {
  const Held* begin = entry.data();
  const Held* end = begin + entry.size();
  const Held* first = firstOf(begin, end, memory);
  const Held* last = first;
  while (last != end && last->memory == memory) ++last;
  return {first, last};
}

// The pattern is copied, so the memory does not depend on the caller's one staying alive. The
// owner is held by reference and must outlive the memory.
AlphaMemory::AlphaMemory(const AlphaPattern& alphaPattern, WorkingMemory& owner)
    : pattern_(alphaPattern), owner_(owner) {}
AlphaMemory::~AlphaMemory() = default;

// The user is recorded first because both branches read it from users_.
void AlphaMemory::addUser(Rule* rule, int var) {
  users_.emplace_back(rule, var);
  if (router_) {
    router_->add(users_.back());
  } else {
    router_ = std::make_unique<SeedRouter>(users_, true);
  }
}

const SeedRouter& AlphaMemory::router() {
  if (!router_) router_ = std::make_unique<SeedRouter>(users_, false);
  return *router_;
}

void AlphaMemory::invalidateRouter() { router_.reset(); }

// The index may already serve other memories of the class. This memory enrolls and files the facts
// it holds; from then on add() and remove() keep the index up to date through indexes_ and
// members_, which run in parallel.
FieldIndex* AlphaMemory::indexOn(const FieldDesc* field) {
  for (FieldIndex* index : indexes_) {
    if (index->field() == field) return index;
  }
  FieldIndex* index = owner_.classIndex(pattern_.cls, field);
  const int member = index->enroll(this);
  indexes_.push_back(index);
  members_.push_back(member);
  for (FactRecord* fact : facts_) index->add(fact, this, member);
  return index;
}

void AlphaMemory::leaveIndexes() {
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    // Facts go before the number is given up, so that no bit of this memory is left in a slot.
    for (FactRecord* fact : facts_) indexes_[k]->remove(fact, this, members_[k]);
    indexes_[k]->leave(this);
  }
  indexes_.clear();
  members_.clear();
}

bool AlphaMemory::accepts(FactRecord* fact) const {
  void* const objects[1] = {fact->object};
  for (const Test& t : pattern_.tests) {
    if (!holds(t, objects)) return false;
  }
  return true;
}

void AlphaMemory::add(FactRecord* fact) {
  // Recorded before the push, while facts_.size() is still the position the fact is about to take.
  fact->memberships.push_back({this, facts_.size()});
  facts_.push_back(fact);
  for (std::size_t k = 0; k < indexes_.size(); ++k) indexes_[k]->add(fact, this, members_[k]);
}

// Fills the gap with the last fact instead of shifting the rest: removing A from [A, B, C] gives
// [C, B], and C's recorded slot changes from 2 to 0. The leaving fact's own membership list is
// left to the caller.
void AlphaMemory::remove(FactRecord* fact, std::size_t slot) {
  FactRecord* last = facts_.back();
  facts_[slot] = last;
  facts_.pop_back();
  if (last != fact) {
    for (Membership& m : last->memberships) {
      if (m.memory == this) m.slot = slot;
    }
  }
  for (std::size_t k = 0; k < indexes_.size(); ++k) indexes_[k]->remove(fact, this, members_[k]);
}

// Must combine values exactly as patternHash() does, or insert() would look in the wrong bucket
// and miss matching memories.
std::size_t WorkingMemory::factHash(const std::vector<const FieldDesc*>& fields, const FactRecord* fact) {
  std::size_t hash = 0;
  for (const FieldDesc* f : fields) {
    // A text's hash is kept with the fact: its index on the field hashes it too.
    const std::size_t valueHash =
        f->kind == Kind::Str ? fact->keyOf(f).hash : indexKeyOf(f->get(fact->object)).hash;
    hash = hashMore(hash, valueHash);
  }
  return hash;
}

// Created on first request and not erased by this class afterwards, so the pointers that memories
// keep stay good.
FieldIndex* WorkingMemory::classIndex(const ClassDesc* cls, const FieldDesc* field) {
  auto& index = indexes_[{cls, field}];
  if (!index) index = std::make_unique<FieldIndex>(field);
  return index.get();
}

std::size_t WorkingMemory::patternHash(const AlphaPattern& alphaPattern) {
  std::size_t hash = 0;
  for (const auto& eq : alphaPattern.equalities) hash = hashMore(hash, indexKeyOf(eq.second.constant).hash);
  return hash;
}

void WorkingMemory::join(FactRecord* fact, AlphaMemory* memory) { memory->add(fact); }

void MembershipList::push_back(const Membership& m) {
  if (spilled_.empty() && size_ < kInPlace) {
    inPlace_[size_++] = m;
    return;
  }
  // The fourth membership copies the three in-place ones over first, because from then on data()
  // reads only the vector.
  if (spilled_.empty()) spilled_.assign(inPlace_, inPlace_ + size_);
  spilled_.push_back(m);
  ++size_;
}

void MembershipList::erase(const AlphaMemory* memory) {
  // Computed before size_ changes, since end() depends on it. If a spilled list empties, data()
  // falls back to the in-place array, in step with a size of 0.
  Membership* last =
      std::remove_if(begin(), end(), [memory](const Membership& m) { return m.memory == memory; });
  size_ = static_cast<std::size_t>(last - begin());
  if (!spilled_.empty()) spilled_.resize(size_);
}

void Timer::add(FactRecord* fact, std::int64_t expiryMillis) {
  heap_.push_back({expiryMillis, fact->seq, fact});
  std::push_heap(heap_.begin(), heap_.end());
}

// Looks without taking: a live fact stays on top and is returned again until it is unlinked. A
// fact expiring at 1000 is due for a limit of 1000, but not for 999.
FactRecord* Timer::due(std::int64_t limitMillis) {
  while (!heap_.empty()) {
    const Entry& top = heap_.front();
    if (!top.stale()) return top.expiry <= limitMillis ? top.fact : nullptr;
    std::pop_heap(heap_.begin(), heap_.end());
    heap_.pop_back();
  }
  return nullptr;
}

bool Timer::nextExpiry(std::int64_t& millis) {
  // With the largest limit, every live fact counts as due, so success means the top entry is live.
  if (!due(std::numeric_limits<std::int64_t>::max())) return false;  // drops stale entries on top
  millis = heap_.front().expiry;
  return true;
}

void Timer::compactIfStale(std::size_t live) {
  // With 600 live facts, 1100 entries are left alone and 1200 are compacted. Small heaps are not
  // worth the pass.
  if (heap_.size() < 1024 || heap_.size() < 2 * live) return;
  heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [](const Entry& e) { return e.stale(); }),
              heap_.end());
  // Removing from the middle breaks the heap order that due() relies on.
  std::make_heap(heap_.begin(), heap_.end());
}

FactRecord* WorkingMemory::insert(void* object, const ClassDesc* cls, std::int64_t expiryMillis) {
  FactRecord* fact;
  if (!free_.empty()) {
    fact = free_.back();
    free_.pop_back();
  } else {
    // Blocks are added, never resized, so pointers to records stay valid as the store grows.
    if (blocks_.empty() || lastUsed_ == kBlock) {
      blocks_.push_back(std::make_unique<FactRecord[]>(kBlock));
      lastUsed_ = 0;
    }
    fact = &blocks_.back()[lastUsed_++];
  }
  fact->object = object;
  fact->cls = cls;
  // A fresh number also keeps a reused record apart from its former fact: timer entries left from
  // that one hold the old number and stay stale although the record is alive again.
  fact->seq = ++lastSeq_;
  fact->alive = true;
  fact->memberships.clear();
  fact->keys.clear();
  timer_.add(fact, expiryMillis);
  ++live_;

  auto it = alpha_.find(cls);
  // With no memory for the class, the fact is still held and timed; acquireMemory() picks it up if
  // one is created later.
  if (it == alpha_.end()) return fact;
  for (const EqualityGroup& group : it->second.groups) {
    auto found = group.byHash.find(factHash(group.fields, fact));
    if (found == group.byHash.end()) continue;
    for (AlphaMemory* memory : found->second) {
      // Values that hash alike need not be equal.
      if (passesEqualities(memory->alphaPattern(), object) && memory->accepts(fact)) join(fact, memory);
    }
  }
  for (AlphaMemory* memory : it->second.unindexed) {
    if (memory->accepts(fact)) join(fact, memory);
  }
  return fact;
}

// Unlinking twice is harmless. The record is marked dead before compaction, so that its own timer
// entry counts as stale.
void WorkingMemory::unlink(FactRecord* fact) {
  if (!fact->alive) return;
  fact->alive = false;
  // Iterating here is sound because AlphaMemory::remove() edits the membership of the fact it
  // moves, not the list of the one leaving.
  for (const Membership& m : fact->memberships) m.memory->remove(fact, m.slot);
  fact->memberships.clear();
  --live_;
  timer_.compactIfStale(live_);
}

const FactRecord* WorkingMemory::find(const void* object) const {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    for (std::size_t k = 0; k < blockSize(b); ++k) {
      const FactRecord& record = blocks_[b][k];
      if (record.alive && record.object == object) return &record;
    }
  }
  return nullptr;
}

// Call once per fact, after unlink(): a record on the free list may be handed out by the next
// insert(), so it must not be in any memory or on the list twice.
void WorkingMemory::release(FactRecord* fact) {
  fact->object = nullptr;
  fact->cls = nullptr;
  fact->keys.clear();
  free_.push_back(fact);
}

// Each call takes one reference, to be matched by a releaseMemory(). Patterns with an equal key
// get the same memory, and only the first call builds and fills it.
AlphaMemory* WorkingMemory::acquireMemory(const AlphaPattern& alphaPattern) {
  MemorySlot& slot = memories_[alphaPattern.key];
  ++slot.refs;
  if (slot.memory) return slot.memory.get();
  slot.memory = std::make_unique<AlphaMemory>(alphaPattern, *this);
  AlphaMemory* memory = slot.memory.get();

  ClassAlpha& alpha = alpha_[alphaPattern.cls];
  if (alphaPattern.equalities.empty()) {
    alpha.unindexed.push_back(memory);
  } else {
    std::vector<const FieldDesc*> fields;
    for (const auto& eq : alphaPattern.equalities) fields.push_back(eq.first);
    auto group = std::find_if(alpha.groups.begin(), alpha.groups.end(),
                              [&](const EqualityGroup& g) { return g.fields == fields; });
    if (group == alpha.groups.end()) {
      alpha.groups.push_back(EqualityGroup{fields, {}});
      group = alpha.groups.end() - 1;
    }
    group->byHash[patternHash(alphaPattern)].push_back(memory);
  }

  // Facts held before the memory existed.
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    for (std::size_t k = 0; k < blockSize(b); ++k) {
      FactRecord* fact = &blocks_[b][k];
      // Records waiting for reuse sit in the same blocks and are told apart by `alive`.
      if (!fact->alive || fact->cls != alphaPattern.cls) continue;
      if (passesEqualities(alphaPattern, fact->object) && memory->accepts(fact)) join(fact, memory);
    }
  }
  return memory;
}

void WorkingMemory::releaseMemory(AlphaMemory* memory) {
  auto slotIt = memories_.find(memory->alphaPattern().key);
  // While references remain, only the count changes.
  if (slotIt == memories_.end() || --slotIt->second.refs > 0) return;

  ClassAlpha& alpha = alpha_[memory->alphaPattern().cls];
  auto drop = [memory](std::vector<AlphaMemory*>& list) {
    list.erase(std::remove(list.begin(), list.end(), memory), list.end());
  };
  drop(alpha.unindexed);
  // Groups are not compared by field, since dropping from a bucket that lacks the memory changes
  // nothing. Emptied buckets and groups are erased so that insert() spends no hashing on them; the
  // loop must stop then, as erasing invalidates `g`.
  for (auto g = alpha.groups.begin(); g != alpha.groups.end(); ++g) {
    auto found = g->byHash.find(patternHash(memory->alphaPattern()));
    if (found == g->byHash.end()) continue;
    drop(found->second);
    if (found->second.empty()) g->byHash.erase(found);
    if (g->byHash.empty()) {
      alpha.groups.erase(g);
      break;
    }
  }
  // Indexes and facts hold plain pointers to the memory, so both must let go of it before the
  // erase below destroys it. The facts themselves stay held.
  memory->leaveIndexes();
  for (FactRecord* fact : memory->facts()) {
    fact->memberships.erase(memory);
  }
  memories_.erase(slotIt);
}

}  // namespace vt
