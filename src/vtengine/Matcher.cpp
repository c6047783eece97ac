// The join search.
#include "Matcher.h"

namespace vt {

std::size_t Matcher::seed(Rule& rule, int var, FactRecord* fact) {
  rule_ = &rule;
  plan_ = &rule.plans[var];
  newest_ = fact->seq;
  seedVar_ = var;
  found_ = 0;
  bound_[var] = fact;
  objects_[var] = fact->object;
  for (int t : plan_->seedTests) {
    if (!holds(rule.tests[t], objects_)) return 0;
  }
  extend(0);
  return found_;
}

void Matcher::extend(std::size_t stepNo) {
  if (stepNo == plan_->steps.size()) {
    agenda_.add(rule_, bound_, newest_);
    ++found_;
    return;
  }
  const JoinStep& step = plan_->steps[stepNo];
  const std::vector<FactRecord*>* candidates;
  if (step.index) {
    candidates = step.index->find(evaluate(step.probe, objects_));
    if (!candidates) return;
  } else {
    candidates = &rule_->vars[step.var].memory->facts();
  }
  for (FactRecord* fact : *candidates) {
    if (fact->seq >= newest_) continue;  // the seed is the newest fact of what it finds
    bool taken = fact == bound_[seedVar_];
    for (std::size_t k = 0; k < stepNo && !taken; ++k) taken = bound_[plan_->steps[k].var] == fact;
    if (taken) continue;  // variables bind distinct facts
    bound_[step.var] = fact;
    objects_[step.var] = fact->object;
    bool ok = true;
    for (int t : step.tests) {
      if (!holds(rule_->tests[t], objects_)) {
        ok = false;
        break;
      }
    }
    if (ok) extend(stepNo + 1);
  }
}

}  // namespace vt
