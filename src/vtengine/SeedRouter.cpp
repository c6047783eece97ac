// Grouping of a memory's seeding plans by their first join and by the tests
// they run on the new fact alone; routing a new fact through them.
#include "SeedRouter.h"

#include <algorithm>

#include "WorkingMemory.h"

namespace vt {

namespace {

void setBit(std::uint64_t* bits, std::size_t k) { bits[k / 64] |= std::uint64_t{1} << (k % 64); }

// Whether `o`, read with variable `var` as variable 0, is `shared`.
bool sameOperand(const Operand& shared, const Operand& o, int var) {
  const int renamed = o.var == var ? 0 : o.var;
  if (shared.type != o.type || shared.kind != o.kind || shared.var != renamed) return false;
  switch (o.type) {
    case Operand::Const:
      return o.kind == Kind::Str ? *shared.constant.s == *o.constant.s : shared.constant.i == o.constant.i;
    case Operand::Var:
      return true;
    case Operand::Field:
      return shared.field == o.field;
    case Operand::Call:
      if (shared.method != o.method || shared.args.size() != o.args.size()) return false;
      for (std::size_t k = 0; k < o.args.size(); ++k) {
        if (!sameOperand(shared.args[k], o.args[k], var)) return false;
      }
      return true;
  }
  return false;
}

// Whether a failing run of `test` on the new fact alone rules its plan out
// for the whole Shoot: it reads that fact and constants only, and nothing
// that actions change.
bool decidedByTheFact(const Test& test, int var) {
  return test.fixed && (test.vars & ~(std::uint64_t{1} << var)) == 0;
}

}  // namespace

SeedRouter::SeedRouter(const std::vector<Seed>& users, bool withFresh) {
  // Sorted on copies of their ranks, not through the rules.
  struct Sorted {
    std::int64_t priority;
    std::uint64_t order;
    int var;
    Rule* rule;
    bool operator<(const Sorted& o) const {
      if (priority != o.priority) return priority > o.priority;
      if (order != o.order) return order < o.order;
      return var < o.var;
    }
  };
  std::vector<Sorted> sorted;
  sorted.reserve(users.size());
  for (const Seed& seed : users) {
    // A fresh rule looks at every held fact, unless it is routed from the start.
    if (withFresh || !seed.first->fresh)
      sorted.push_back({seed.first->priority, seed.first->order, seed.second, seed.first});
  }
  std::sort(sorted.begin(), sorted.end());
  ordered_.reserve(sorted.size());
  ranks_.reserve(sorted.size());
  for (const Sorted& s : sorted) {
    ordered_.emplace_back(s.rule, s.var);
    ranks_.push_back({s.priority, s.order, s.var});
  }
  const std::size_t n = ordered_.size();
  direct_.assign((n + 63) / 64, 0);
  eager_.assign(direct_.size(), 0);
  lookUpMask_.assign(n, -1);
  testStart_.reserve(n + 1);
  testStart_.assign(1, 0);
  // Room for a mask per seed, as many as there are partners at most.
  masks_.reserve(n * words());
  std::vector<std::uint32_t> tests;
  for (std::size_t k = 0; k < n; ++k) {
    setBits(k, tests);
    testList_.insert(testList_.end(), tests.begin(), tests.end());
    testStart_.push_back(static_cast<std::uint32_t>(testList_.size()));
  }
}

namespace {

// Makes room for bit k in a set of `words` words: the bits from k on move up
// by one, and bit k is clear. The set's last bit must be clear.
void insertBit(std::uint64_t* bits, std::size_t words, std::size_t k) {
  const std::size_t at = k / 64;
  for (std::size_t w = words - 1; w > at; --w) bits[w] = (bits[w] << 1) | (bits[w - 1] >> 63);
  const std::uint64_t below = (std::uint64_t{1} << (k % 64)) - 1;
  bits[at] = (bits[at] & below) | ((bits[at] & ~below) << 1);
}

}  // namespace

void SeedRouter::add(const Seed& seed) {
  const Rank rank{seed.first->priority, seed.first->order, seed.second};
  const auto at = std::upper_bound(ranks_.begin(), ranks_.end(), rank,
                                   [](const Rank& a, const Rank& b) { return firesBefore(a, b); });
  const std::size_t k = static_cast<std::size_t>(at - ranks_.begin());
  ranks_.insert(at, rank);
  ordered_.insert(ordered_.begin() + static_cast<std::ptrdiff_t>(k), seed);
  const std::size_t old = words();
  const std::size_t now = (ordered_.size() + 63) / 64;
  if (now != old) {
    // Every set one word longer: the masks move apart.
    std::vector<std::uint64_t> wider(masks_.size() / std::max<std::size_t>(old, 1) * now, 0);
    for (std::size_t m = 0; m * old < masks_.size(); ++m) {
      std::copy(masks_.begin() + static_cast<std::ptrdiff_t>(m * old),
                masks_.begin() + static_cast<std::ptrdiff_t>((m + 1) * old),
                wider.begin() + static_cast<std::ptrdiff_t>(m * now));
    }
    masks_ = std::move(wider);
    direct_.resize(now, 0);
    eager_.resize(now, 0);
  }
  insertBit(direct_.data(), now, k);
  insertBit(eager_.data(), now, k);
  for (std::size_t m = 0; m < masks_.size(); m += now) insertBit(masks_.data() + m, now, k);
  lookUpMask_.insert(lookUpMask_.begin() + static_cast<std::ptrdiff_t>(k), -1);
  std::vector<std::uint32_t> tests;
  setBits(k, tests);
  const std::uint32_t first = testStart_[k];
  testList_.insert(testList_.begin() + first, tests.begin(), tests.end());
  testStart_.insert(testStart_.begin() + static_cast<std::ptrdiff_t>(k), first);
  for (std::size_t j = k + 1; j < testStart_.size(); ++j)
    testStart_[j] += static_cast<std::uint32_t>(tests.size());
}

void SeedRouter::setBits(std::size_t k, std::vector<std::uint32_t>& tests) {
  const Seed& seed = ordered_[k];
  if (!seed.first->fixedTests) {
    setBit(eager_.data(), k);
    anyEager_ = true;
  }
  addSharedTests(k, tests);
  const SeedPlan& plan = seed.first->plans[seed.second];
  const JoinStep* first = plan.steps.empty() ? nullptr : &plan.steps.front();
  const bool routable = first && first->index && first->probe.type == Operand::Field &&
                        first->probe.var == seed.second && first->probe.isStableField();
  if (!routable) {
    setBit(direct_.data(), k);
    return;
  }
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) {
    return g.index == first->index && g.probe == first->probe.field;
  });
  if (group == groups_.end()) {
    groups_.emplace_back();
    groups_.back().index = first->index;
    groups_.back().probe = first->probe.field;
    group = groups_.end() - 1;
  }
  // Partners stay ordered by memory, as the entries are.
  auto partner = std::lower_bound(group->partners.begin(), group->partners.end(), first->memory,
                                  [](const Partner& p, const AlphaMemory* m) { return p.memory < m; });
  if (partner == group->partners.end() || partner->memory != first->memory) {
    const std::size_t mask = addMask();
    partner = group->partners.insert(partner, Partner{first->memory, first->member, mask});
    if (first->member >= 0 && first->member < FieldIndex::kMembers) {
      const std::size_t member = static_cast<std::size_t>(first->member);
      group->memberBits |= std::uint64_t{1} << member;
      if (group->maskOf.size() <= member) group->maskOf.resize(member + 1, 0);
      group->maskOf[member] = mask;
    } else {
      group->byBits = false;
    }
  }
  setBit(masks_.data() + partner->mask * words(), k);
  lookUpMask_[k] = static_cast<std::int64_t>(partner->mask);
}

std::size_t SeedRouter::addMask() {
  const std::size_t at = masks_.size();
  masks_.resize(at + words(), 0);
  return at / words();
}

void SeedRouter::addSharedTests(std::size_t k, std::vector<std::uint32_t>& list) {
  list.clear();
  const Seed& seed = ordered_[k];
  const Rule& rule = *seed.first;
  for (int t : rule.plans[seed.second].seedTests) {
    const Test& test = rule.tests[t];
    if (!decidedByTheFact(test, seed.second)) continue;
    auto shared = std::find_if(tests_.begin(), tests_.end(), [&](const SharedTest& s) {
      return s.test.op == test.op && sameOperand(s.test.lhs, test.lhs, seed.second) &&
             sameOperand(s.test.rhs, test.rhs, seed.second);
    });
    if (shared == tests_.end()) {
      Test alone;  // only what running it reads
      alone.op = test.op;
      alone.lhs = test.lhs.renamed(seed.second, 0);
      alone.rhs = test.rhs.renamed(seed.second, 0);
      const std::size_t mask = addMask();
      tests_.push_back(SharedTest{std::move(alone), mask});
      shared = tests_.end() - 1;
    }
    setBit(masks_.data() + shared->mask * words(), k);
    list.push_back(static_cast<std::uint32_t>(shared - tests_.begin()));
  }
}

void SeedRouter::route(FactRecord* fact, std::uint64_t* marks) const {
  const std::size_t n = words();
  std::copy(direct_.begin(), direct_.end(), marks);
  for (const Group& g : groups_) {
    std::uint64_t members;
    const FieldIndex::Entry* entry = g.index->find(fact->keyOf(g.probe), members);
    if (g.byBits) {
      for (std::uint64_t hits = members & g.memberBits; hits != 0; hits &= hits - 1) {
        const std::uint64_t* mask =
            masks_.data() + g.maskOf[static_cast<std::size_t>(__builtin_ctzll(hits))] * n;
        for (std::size_t w = 0; w < n; ++w) marks[w] |= mask[w];
      }
      continue;
    }
    if (!entry) continue;
    // Both ordered by memory: one pass over both.
    const FieldIndex::Held* held = entry->data();
    const FieldIndex::Held* end = held + entry->size();
    const Partner* partner = g.partners.data();
    const Partner* last = partner + g.partners.size();
    while (held != end && partner != last) {
      const AlphaMemory* h = held->memory;
      const AlphaMemory* p = partner->memory;
      if (h == p) {
        const std::uint64_t* mask = masks_.data() + partner->mask * n;
        for (std::size_t w = 0; w < n; ++w) marks[w] |= mask[w];
      }
      // Steps without branches: which side moves is hard to foretell.
      held += h <= p;
      partner += p <= h;
    }
  }
}

bool SeedRouter::passes(std::size_t test, const FactRecord* fact) const {
  void* const objects[1] = {fact->object};
  try {
    return holds(tests_[test].test, objects);
  } catch (...) {
    return true;
  }
}

}  // namespace vt
