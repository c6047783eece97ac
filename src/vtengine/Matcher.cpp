// The join search.
#include "Matcher.h"

namespace vt {

std::size_t Matcher::seed(Rule& rule, int var, FactRecord* fact) {
  rule_ = &rule;
  plan_ = &rule.plans[var];
  newest_ = fact->seq;
  seedVar_ = var;
  found_ = 0;
  noPartner_ = false;
  bound_[var] = fact;
  objects_[var] = fact->object;
  for (int t : plan_->seedTests) {
    if (!holds(rule.tests[t], objects_)) return 0;
  }
  extend(0);
  return found_;
}

FieldIndex::Range Matcher::lookUp(const JoinStep& step) {
  const Value value = evaluate(step.probe, objects_);
  const bool same = step.index == lastIndex_ && memory_.changes() == lastChanges_ &&
                    value.kind == lastValue_.kind &&
                    (value.kind == Kind::Str ? value.s == lastValue_.s : value.i == lastValue_.i);
  if (!same) {
    lastChanges_ = memory_.changes();
    lastIndex_ = step.index;
    lastValue_ = value;
    lastEntry_ = step.index->find(indexKeyOf(value));
  }
  if (!lastEntry_) return {nullptr, nullptr};
  return FieldIndex::slice(*lastEntry_, step.memory);
}

void Matcher::extend(std::size_t stepNo) {
  if (stepNo == plan_->steps.size()) {
    agenda_.add(rule_, bound_, newest_);
    ++found_;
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
