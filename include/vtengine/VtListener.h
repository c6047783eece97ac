// An observer of the rule engine, for tools that explain why an alarm was
// masked: it sees every insertion, firing and retirement as it happens. It runs
// inside the engine's call and must not call back into that engine, except
// for the explain calls (explainMatch, explainBind, ruleInfos), which read only.
#pragma once

#include <string>
#include <vector>

namespace vt {

enum class RetireReason {
  Expired,   // lifetime over, at nextTime
  Removed,   // a rule's REMOVE
  Timeout,   // retired early by Timeout(n)
  Shutdown,  // the engine was destroyed while holding it
};

const char* retireReasonName(RetireReason reason);

class Listener {
 public:
  virtual ~Listener() = default;
  // Once the fact is held (InsertElement succeeded).
  virtual void onInsert(void* fact, const std::string& className) {
    (void)fact;
    (void)className;
  }
  // Before the rule's actions run; facts in declaration order of its variables.
  virtual void onFire(const std::string& rule, const std::vector<void*>& facts) {
    (void)rule;
    (void)facts;
  }
  // Before the fact is destroyed.
  virtual void onRetire(void* fact, const std::string& className, RetireReason reason) {
    (void)fact;
    (void)className;
    (void)reason;
  }
};

}  // namespace vt
