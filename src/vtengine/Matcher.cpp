// The join search.
#include "Matcher.h"

namespace vt {

// Searches depth first for the matches in which one given fact is the newest, adding each to the
// agenda as it is completed. seed() resets the search state and runs the tests on the seed alone,
// then extend() and bind() call each other, one plan step per level, until every step has a fact.
// Both work on the shared bound_ and objects_ arrays, which must be filled for earlier steps
// before a later probe or test reads them.
std::size_t Matcher::seed(Rule& rule, int var, FactRecord* fact) {
  rule_ = &rule;
  plan_ = &rule.plans[var];
  newest_ = fact->seq;
  seedVar_ = var;
  matches_ = 0;
  noPartner_ = false;
  ++searches_;
  bound_[var] = fact;
  objects_[var] = fact->object;
  for (int t : plan_->seedTests) {
    if (!holds(rule.tests[t], objects_)) return 0;
  }
  extend(0);
  return matches_;
}

const FieldIndex::Entry* Matcher::findByValue(const JoinStep& step) {
  const Value value = evaluate(step.probe, objects_);
  // A remembered miss counts too: its entry is null and is returned without another find().
  for (const Found& f : found_) {
    if (f.index != step.index || f.shape != step.index->shape() || f.kind != value.kind) continue;
    if (value.kind == Kind::Str ? f.s == *value.s : f.i == value.i) return f.entry;
  }
  Found& f = found_[nextFound_];
  nextFound_ = (nextFound_ + 1) % kFound;
  f.index = step.index;
  f.shape = step.index->shape();
  f.kind = value.kind;
  f.i = value.i;
  if (value.kind == Kind::Str) f.s.assign(*value.s);
  f.entry = step.index->find(indexKeyOf(value));
  return f.entry;
}

FieldIndex::Range Matcher::lookUp(std::size_t stepNo, const JoinStep& step) {
  const Operand& probe = step.probe;
  if (!probe.isStableField()) {
    const FieldIndex::Entry* entry = findByValue(step);
    if (!entry) return {nullptr, nullptr};
    return FieldIndex::slice(*entry, step.memory);
  }
  // A stable field's key is its fact's for as long as the fact is held.
  const FactRecord* fact = bound_[probe.var];
  Memo& memo = memo_[stepNo];
  // searches_ is at least 1 here, so a memo still holding its initial 0 is never taken for a hit.
  if (memo.search == searches_ && memo.probe == fact) return memo.range;
  const FieldIndex::Entry* entry = step.index->find(fact->keyOf(probe.field));
  memo.search = searches_;
  memo.probe = fact;
  memo.range = entry ? FieldIndex::slice(*entry, step.memory) : FieldIndex::Range{nullptr, nullptr};
  return memo.range;
}

void Matcher::extend(std::size_t stepNo) {
  if (stepNo == plan_->steps.size()) {
    agenda_.add(rule_, bound_, newest_);
    ++matches_;
    return;
  }
  const JoinStep& step = plan_->steps[stepNo];
  if (step.index) {
    const FieldIndex::Range range = lookUp(stepNo, step);
    if (stepNo == 0) {
      // Stays true for an empty range, and the loop stops at the first fact older than the seed.
      noPartner_ = true;
      for (const FieldIndex::Held* h = range.first; h != range.second && noPartner_; ++h) {
        noPartner_ = h->fact->seq >= newest_;
      }
    }
    for (const FieldIndex::Held* h = range.first; h != range.second; ++h) bind(stepNo, h->fact);
  } else {
    for (FactRecord* fact : step.memory->facts()) bind(stepNo, fact);
  }
}

void Matcher::bind(std::size_t stepNo, FactRecord* fact) {
  if (fact->seq >= newest_) return;  // the seed is the newest fact of what it finds
  bool taken = fact == bound_[seedVar_];
  for (std::size_t k = 0; k < stepNo && !taken; ++k) taken = bound_[plan_->steps[k].var] == fact;
  if (taken) return;  // variables bind distinct facts
  const JoinStep& step = plan_->steps[stepNo];
  // Nothing is undone on return: the next candidate overwrites these slots, and slots of later
  // steps are not read before they are bound.
  bound_[step.var] = fact;
  objects_[step.var] = fact->object;
  for (int t : step.tests) {
    if (!holds(rule_->tests[t], objects_)) return;
  }
  extend(stepNo + 1);
}

}  // namespace vt
