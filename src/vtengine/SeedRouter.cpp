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

SeedRouter::SeedRouter(const std::vector<Seed>& users) {
  // Sorted on copies of what firesBefore reads, not through the rules.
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
    // A fresh rule looks at every held fact.
    if (!seed.first->fresh)
      sorted.push_back({seed.first->priority, seed.first->order, seed.second, seed.first});
  }
  std::sort(sorted.begin(), sorted.end());
  ordered_.reserve(sorted.size());
  for (const Sorted& s : sorted) ordered_.emplace_back(s.rule, s.var);
  const std::size_t n = ordered_.size();
  direct_.assign((n + 63) / 64, 0);
  eager_.assign(direct_.size(), 0);
  lookUpMask_.assign(n, -1);
  testStart_.reserve(n + 1);
  testStart_.assign(1, 0);
  // Room for a mask per seed, as many as there are partners at most.
  masks_.reserve(n * words());
  for (std::size_t k = 0; k < n; ++k) {
    const Seed& seed = ordered_[k];
    if (!seed.first->fixedTests) {
      setBit(eager_.data(), k);
      anyEager_ = true;
    }
    addSharedTests(k);
    testStart_.push_back(static_cast<std::uint32_t>(testList_.size()));
    const SeedPlan& plan = seed.first->plans[seed.second];
    const JoinStep* first = plan.steps.empty() ? nullptr : &plan.steps.front();
    const bool routable = first && first->index && first->probe.type == Operand::Field &&
                          first->probe.var == seed.second && first->probe.isStableField();
    if (!routable) {
      setBit(direct_.data(), k);
      continue;
    }
    auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) {
      return g.index == first->index && g.probe == first->probe.field;
    });
    if (group == groups_.end()) {
      groups_.push_back(Group{first->index, first->probe.field, {}});
      group = groups_.end() - 1;
    }
    auto partner = std::find_if(group->partners.begin(), group->partners.end(),
                                [&](const Partner& p) { return p.memory == first->memory; });
    if (partner == group->partners.end()) {
      const std::size_t mask = addMask();
      group->partners.push_back(Partner{first->memory, mask});
      partner = group->partners.end() - 1;
    }
    setBit(masks_.data() + partner->mask, k);
    lookUpMask_[k] = static_cast<std::int64_t>(partner->mask);
  }
  for (Group& g : groups_) {
    std::sort(g.partners.begin(), g.partners.end(),
              [](const Partner& a, const Partner& b) { return a.memory < b.memory; });
  }
}

std::size_t SeedRouter::addMask() {
  const std::size_t at = masks_.size();
  masks_.resize(at + words(), 0);
  return at;
}

void SeedRouter::addSharedTests(std::size_t k) {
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
    setBit(masks_.data() + shared->mask, k);
    testList_.push_back(static_cast<std::uint32_t>(shared - tests_.begin()));
  }
}

void SeedRouter::route(FactRecord* fact, std::uint64_t* marks) const {
  const std::size_t n = words();
  std::copy(direct_.begin(), direct_.end(), marks);
  for (const Group& g : groups_) {
    const FieldIndex::Entry* entry = g.index->find(fact->keyOf(g.probe));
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
        const std::uint64_t* mask = masks_.data() + partner->mask;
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
