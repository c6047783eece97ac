// The join index of a class's field: through many adds and removes, on number
// and text fields, every key finds exactly the facts holding it, ordered by
// memory, with a bit for each memory holding them; a key whose facts all left is found no more; an entry
// found stays where it is while the index's shape does; a text key outlives the fact whose text it first
// viewed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "WorkingMemory.h"

namespace {

struct Object {
  std::int64_t n = 0;
  std::string s;
};

vt::Value numberOf(const void* o) { return vt::Value::ofInt(static_cast<const Object*>(o)->n); }
vt::Value textOf(const void* o) { return vt::Value::ofStr(static_cast<const Object*>(o)->s); }

struct Held {
  std::unique_ptr<Object> object;
  std::unique_ptr<vt::FactRecord> fact;
  vt::AlphaMemory* memory;
  int member = -1;
  std::string key;
};

class FieldIndexTest : public ::testing::TestWithParam<vt::Kind> {
 protected:
  FieldIndexTest() {
    field_.kind = GetParam();
    field_.get = GetParam() == vt::Kind::Str ? textOf : numberOf;
  }

  // Short texts and long ones: the index keeps a copy of the short ones.
  static std::string textFor(std::int64_t n) {
    return n % 2 ? "NE=" + std::to_string(n) : "NE=" + std::to_string(n) + ",Board=12,Port=3";
  }

  // Memories are only compared and stored by the index: any distinct addresses do.
  vt::AlphaMemory* memory(int k) { return reinterpret_cast<vt::AlphaMemory*>(&memories_[k]); }

  vt::Value valueOf(std::int64_t n, std::string& text) const {
    text = textFor(n);
    return field_.kind == vt::Kind::Str ? vt::Value::ofStr(text) : vt::Value::ofInt(n);
  }

  void add(std::int64_t n, int mem) {
    Held h;
    h.object = std::make_unique<Object>();
    h.object->n = n;
    h.object->s = textFor(n);
    h.fact = std::make_unique<vt::FactRecord>();
    h.fact->object = h.object.get();
    h.memory = memory(mem);
    h.member = index_.enroll(h.memory);
    index_.add(h.fact.get(), h.memory, h.member);
    held_.push_back(std::move(h));
  }

  void removeAt(std::size_t i) {
    index_.remove(held_[i].fact.get(), held_[i].memory, held_[i].member);
    std::swap(held_[i], held_.back());
    held_.pop_back();  // frees the object, and with it the text a key may have viewed
  }

  // What the index must hold for `n`, in memory order (facts of one memory in
  // any order), with the bits of the memories holding them.
  void expectFinds(std::int64_t n) {
    std::vector<std::pair<vt::AlphaMemory*, vt::FactRecord*>> want;
    std::uint64_t wantMembers = 0;
    for (const Held& h : held_) {
      if (h.object->n != n) continue;
      want.emplace_back(h.memory, h.fact.get());
      wantMembers |= std::uint64_t{1} << h.member;
    }
    std::string text;
    std::uint64_t members = 0;
    const vt::FieldIndex::Entry* entry = index_.find(vt::indexKeyOf(valueOf(n, text)), members);
    EXPECT_EQ(members, wantMembers) << n;
    if (want.empty()) {
      EXPECT_EQ(entry, nullptr) << n;
      return;
    }
    ASSERT_NE(entry, nullptr) << n;
    std::vector<std::pair<vt::AlphaMemory*, vt::FactRecord*>> got;
    for (const vt::FieldIndex::Held& h : *entry) got.emplace_back(h.memory, h.fact);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) {
      return a.first < b.first;
    })) << n;
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << n;
  }

  vt::FieldDesc field_;
  vt::FieldIndex index_{&field_};
  std::vector<Held> held_;
  alignas(16) char memories_[4][16] = {};
};

TEST_P(FieldIndexTest, FindsWhatIsHeldThroughGrowthAndRemoval) {
  std::mt19937 random(7);
  // Keys from a small range, so that runs of probes form, shift back and refill.
  std::uniform_int_distribution<std::int64_t> key(0, 3000);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4000; ++i) add(key(random), static_cast<int>(random() % 4));
    for (std::int64_t n = 0; n <= 3000; n += 7) expectFinds(n);
    // Take most of them out again, in random order.
    while (held_.size() > 500) removeAt(random() % held_.size());
    for (std::int64_t n = 0; n <= 3000; ++n) expectFinds(n);
  }
  while (!held_.empty()) removeAt(random() % held_.size());
  for (std::int64_t n = 0; n <= 3000; n += 3) expectFinds(n);
}

TEST_P(FieldIndexTest, AnEntryStaysWhereItIsWhileTheShapeDoes) {
  for (std::int64_t n = 0; n < 100; ++n) add(n, 0);
  std::string text;
  const vt::FieldIndex::Entry* entry = index_.find(vt::indexKeyOf(valueOf(42, text)));
  ASSERT_NE(entry, nullptr);
  const std::uint64_t shape = index_.shape();
  add(42, 1);  // same key: the entry grows in place
  add(42, 0);
  EXPECT_EQ(index_.shape(), shape);
  EXPECT_EQ(index_.find(vt::indexKeyOf(valueOf(42, text))), entry);
  EXPECT_EQ(entry->size(), 3u);
  removeAt(std::find_if(held_.begin(), held_.end(), [](const Held& h) { return h.object->n == 42; }) -
           held_.begin());
  EXPECT_EQ(index_.shape(), shape);
  EXPECT_EQ(index_.find(vt::indexKeyOf(valueOf(42, text))), entry);
  add(1000, 2);  // a new key changes the shape
  EXPECT_NE(index_.shape(), shape);
  expectFinds(42);
}

TEST_P(FieldIndexTest, AKeyOutlivesTheFactWhoseTextItViewed) {
  for (std::int64_t n : {5, 6}) {  // a short text, a long one
    add(n, 0);
    add(n, 1);
    add(n, 2);
    removeAt(held_.size() - 3);  // the first fact, whose text the key viewed, and its object are gone
    expectFinds(n);
    removeAt(held_.size() - 2);
    expectFinds(n);
    add(n, 0);
    removeAt(held_.size() - 2);
    expectFinds(n);
    removeAt(held_.size() - 1);
    expectFinds(n);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FieldIndexTest, ::testing::Values(vt::Kind::Int, vt::Kind::Str),
                         [](const ::testing::TestParamInfo<vt::Kind>& info) {
                           return info.param == vt::Kind::Str ? std::string("Text") : std::string("Number");
                         });

}  // namespace
