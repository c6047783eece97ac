// The join search.
#include "Matcher.h"

namespace vt {

std::size_t Matcher::seed(Rule& rule, int var, FactRecord* fact) {
  rule_ = &rule;
  plan_ = &rule.plans[var];
  newest_ = fact->seq;
  seedVar_ = var;
  matches_ = 0;
  noPartner_ = false;
  bound_[var] = fact;
  objects_[var] = fact->object;
  for (int t : plan_->seedTests) {
    if (!holds(rule.tests[t], objects_)) return 0;
  }
  extend(0);
  return matches_;
}

FieldIndex::Range Matcher::lookUp(const JoinStep& step) {
  const Operand& probe = step.probe;
  const FactRecord* fact = nullptr;
  Value value;
  if (probe.isStableField()) {
    fact = bound_[probe.var];  // its stable field's value is the fact's for as long as it is held
  } else {
    value = evaluate(probe, objects_);
  }
  auto same = [&](const Found& f) {
    if (f.index != step.index || f.shape != step.index->shape()) return false;
    if (fact) return f.fact == fact && f.seq == fact->seq && f.field == probe.field;
    if (f.fact || f.kind != value.kind) return false;
    return value.kind == Kind::Str ? f.s == *value.s : f.i == value.i;
  };
  const Found* hit = nullptr;
  for (const Found& f : found_) {
    if (same(f)) {
      hit = &f;
      break;
    }
  }
  if (!hit) {
    if (fact) value = probe.field->get(fact->object);
    Found& f = found_[nextFound_];
    nextFound_ = (nextFound_ + 1) % kFound;
    f.index = step.index;
    f.shape = step.index->shape();
    f.fact = fact;
    f.seq = fact ? fact->seq : 0;
    f.field = fact ? probe.field : nullptr;
    f.kind = value.kind;
    f.i = value.i;
    if (!fact && value.kind == Kind::Str) f.s.assign(*value.s);
    f.entry = step.index->find(indexKeyOf(value));
    hit = &f;
  }
  if (!hit->entry) return {nullptr, nullptr};
  return FieldIndex::slice(*hit->entry, step.memory);
}

void Matcher::extend(std::size_t stepNo) {
  if (stepNo == plan_->steps.size()) {
    agenda_.add(rule_, bound_, newest_);
    ++matches_;
    return;
  }
  const JoinStep& step = plan_->steps[stepNo];
  if (step.index) {
    const FieldIndex::Range range = lookUp(step);
    if (stepNo == 0) {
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
  bound_[step.var] = fact;
  objects_[step.var] = fact->object;
  for (int t : step.tests) {
    if (!holds(rule_->tests[t], objects_)) return;
  }
  extend(stepNo + 1);
}

}  // namespace vt
