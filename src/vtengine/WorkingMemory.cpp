// Facts, alpha memories and their indexes.
#include "WorkingMemory.h"

#include <algorithm>

namespace vt {

namespace {

IndexKey keyOfValue(const Value& v) {
  IndexKey k;
  if (v.kind == Kind::Str) {
    k.s = *v.s;
  } else {
    k.i = v.i;
  }
  return k;
}

bool sameValue(const Value& a, const Value& b) {
  if (a.kind == Kind::Str) return *a.s == *b.s;
  return a.i == b.i;
}

// Appends one value to an alpha-group key: numbers in decimal, strings with
// their length, so that no two value lists share a key.
void encode(std::string& key, const Value& v) {
  if (v.kind == Kind::Str) {
    key += 's';
    key += std::to_string(v.s->size());
    key += ':';
    key += *v.s;
  } else {
    key += std::to_string(v.i);
    key += '|';
  }
}

}  // namespace

IndexKey FieldIndex::keyOf(const FactRecord* fact) const { return keyOfValue(field_->get(fact->object)); }

void FieldIndex::add(FactRecord* fact) { buckets_[keyOf(fact)].push_back(fact); }

void FieldIndex::remove(FactRecord* fact) {
  const IndexKey key = keyOf(fact);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) return;
  auto& bucket = it->second;
  auto pos = std::find(bucket.begin(), bucket.end(), fact);
  if (pos != bucket.end()) {
    *pos = bucket.back();
    bucket.pop_back();
  }
  if (bucket.empty()) {
    buckets_.erase(it);
  } else if (field_->kind == Kind::Str && it->first.s.data() == key.s.data()) {
    // The key viewed the leaving fact's text: let it view a fact that stays.
    auto node = buckets_.extract(it);
    node.key() = keyOf(node.mapped().front());
    buckets_.insert(std::move(node));
  }
}

const std::vector<FactRecord*>* FieldIndex::find(const Value& key) const {
  auto it = buckets_.find(keyOfValue(key));
  return it == buckets_.end() ? nullptr : &it->second;
}

FieldIndex* AlphaMemory::indexOn(const FieldDesc* field) {
  for (auto& index : indexes_) {
    if (index->field() == field) return index.get();
  }
  indexes_.push_back(std::make_unique<FieldIndex>(field));
  FieldIndex* index = indexes_.back().get();
  for (FactRecord* fact : facts_) index->add(fact);
  return index;
}

bool AlphaMemory::accepts(FactRecord* fact) const {
  void* const objects[1] = {fact->object};
  for (const Test& t : spec_.tests) {
    if (!holds(t, objects)) return false;
  }
  return true;
}

void AlphaMemory::add(FactRecord* fact) {
  fact->memberships.push_back({this, facts_.size()});
  facts_.push_back(fact);
  for (auto& index : indexes_) index->add(fact);
}

void AlphaMemory::remove(FactRecord* fact, std::size_t slot) {
  FactRecord* last = facts_.back();
  facts_[slot] = last;
  facts_.pop_back();
  if (last != fact) {
    for (Membership& m : last->memberships) {
      if (m.memory == this) m.slot = slot;
    }
  }
  for (auto& index : indexes_) index->remove(fact);
}

std::string WorkingMemory::groupKey(const std::vector<const FieldDesc*>& fields, const void* object) {
  std::string key;
  for (const FieldDesc* f : fields) encode(key, f->get(object));
  return key;
}

std::string WorkingMemory::specKey(const AlphaSpec& spec) {
  std::string key;
  for (const auto& eq : spec.equalities) encode(key, eq.second.constant);
  return key;
}

void WorkingMemory::join(FactRecord* fact, AlphaMemory* memory) { memory->add(fact); }

FactRecord* WorkingMemory::insert(void* object, const ClassDesc* cls, std::int64_t expiryMillis) {
  FactRecord* fact;
  if (!free_.empty()) {
    fact = free_.back();
    free_.pop_back();
  } else {
    records_.emplace_back();
    fact = &records_.back();
  }
  fact->object = object;
  fact->cls = cls;
  fact->seq = ++lastSeq_;
  fact->alive = true;
  fact->memberships.clear();
  fact->due = timer_.emplace(expiryMillis, fact);  // after equal expiries: arrival order

  auto it = alpha_.find(cls);
  if (it == alpha_.end()) return fact;
  for (const EqualityGroup& group : it->second.groups) {
    auto found = group.byKey.find(groupKey(group.fields, object));
    if (found == group.byKey.end()) continue;
    for (AlphaMemory* memory : found->second) {
      if (memory->accepts(fact)) join(fact, memory);
    }
  }
  for (AlphaMemory* memory : it->second.unindexed) {
    if (memory->accepts(fact)) join(fact, memory);
  }
  return fact;
}

void WorkingMemory::unlink(FactRecord* fact) {
  if (!fact->alive) return;
  fact->alive = false;
  for (const Membership& m : fact->memberships) m.memory->remove(fact, m.slot);
  fact->memberships.clear();
  timer_.erase(fact->due);
}

void WorkingMemory::release(FactRecord* fact) {
  fact->object = nullptr;
  fact->cls = nullptr;
  free_.push_back(fact);
}

AlphaMemory* WorkingMemory::acquireMemory(const AlphaSpec& spec) {
  MemorySlot& slot = memories_[spec.key];
  ++slot.refs;
  if (slot.memory) return slot.memory.get();
  slot.memory = std::make_unique<AlphaMemory>(spec);
  AlphaMemory* memory = slot.memory.get();

  ClassAlpha& alpha = alpha_[spec.cls];
  if (spec.equalities.empty()) {
    alpha.unindexed.push_back(memory);
  } else {
    std::vector<const FieldDesc*> fields;
    for (const auto& eq : spec.equalities) fields.push_back(eq.first);
    auto group = std::find_if(alpha.groups.begin(), alpha.groups.end(),
                              [&](const EqualityGroup& g) { return g.fields == fields; });
    if (group == alpha.groups.end()) {
      alpha.groups.push_back(EqualityGroup{fields, {}});
      group = alpha.groups.end() - 1;
    }
    group->byKey[specKey(spec)].push_back(memory);
  }

  // Facts held before the memory existed.
  for (const auto& [due, fact] : timer_) {
    if (fact->cls != spec.cls) continue;
    bool equal = true;
    for (const auto& eq : spec.equalities) {
      if (!sameValue(eq.first->get(fact->object), eq.second.constant)) {
        equal = false;
        break;
      }
    }
    if (equal && memory->accepts(fact)) join(fact, memory);
  }
  return memory;
}

void WorkingMemory::releaseMemory(AlphaMemory* memory) {
  auto slotIt = memories_.find(memory->spec().key);
  if (slotIt == memories_.end() || --slotIt->second.refs > 0) return;

  ClassAlpha& alpha = alpha_[memory->spec().cls];
  auto drop = [memory](std::vector<AlphaMemory*>& list) {
    list.erase(std::remove(list.begin(), list.end(), memory), list.end());
  };
  drop(alpha.unindexed);
  for (auto g = alpha.groups.begin(); g != alpha.groups.end(); ++g) {
    auto found = g->byKey.find(specKey(memory->spec()));
    if (found == g->byKey.end()) continue;
    drop(found->second);
    if (found->second.empty()) g->byKey.erase(found);
    if (g->byKey.empty()) {
      alpha.groups.erase(g);
      break;
    }
  }
  for (FactRecord* fact : memory->facts()) {
    auto& ms = fact->memberships;
    ms.erase(std::remove_if(ms.begin(), ms.end(), [memory](const Membership& m) { return m.memory == memory; }),
             ms.end());
  }
  memories_.erase(slotIt);
}

}  // namespace vt
