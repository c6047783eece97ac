// The FM server's ID counters, one per ID type (type 4 numbers alarms: CSNs).
// Each counts up from 1 and wraps back to 1 after its largest value.
#pragma once

#include <map>
#include <mutex>

#include "host/ResultCode.h"

namespace Korvufm {

class FMIdMgr {
 public:
  static constexpr long kOk = ResultCode::kSuccess;     // older name, kept for existing callers
  static constexpr long kFailed = ResultCode::kFailed;  // older name, kept for existing callers
  static constexpr int kCsnIdType = 4;
  static constexpr long kDefaultMaxValue = 2147483647L;  // CSNs are 32-bit

  static FMIdMgr* instance();

  // The ID most recently issued (or noted) of that type. kSuccess, or kFailed when
  // none has been, or a failure is set.
  long getMaxID(int type, long& id);
  // Issues the next ID of the type.
  long nextID(int type);
  // Records an ID issued elsewhere (the host program replaying recorded alarms).
  void noteIssued(int type, long id);

  // Steering.
  void setMaxValue(int type, long maxValue);
  void setFailure(long code);
  void resetForTests();

 private:
  FMIdMgr() = default;
  struct Counter {
    long last = 0;
    bool issued = false;
    long maxValue = kDefaultMaxValue;
  };
  std::mutex m_mutex;  // guards the members below
  std::map<int, Counter> m_counters;
  long m_failure = 0;
};

}  // namespace Korvufm
