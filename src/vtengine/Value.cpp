// Names of value kinds and retirement reasons, for messages.
#include "vtengine/VtListener.h"
#include "vtengine/VtValue.h"

namespace vt {

// Turns value kinds and retirement reasons into fixed words for messages. Neither switch has a
// default branch, so a value outside its enum falls through to "?" and callers get a printable
// string in that case too.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Void:
      return "nothing";
    case Kind::Int:
      return "number";
    case Kind::Str:
      return "string";
    case Kind::Fact:
      return "fact";
  }
  return "?";
}

const char* retireReasonName(RetireReason reason) {
  switch (reason) {
    case RetireReason::Expired:
      return "expired";
    case RetireReason::Removed:
      return "removed";
    case RetireReason::Timeout:
      return "timeout";
    case RetireReason::Shutdown:
      return "shutdown";
  }
  return "?";
}

}  // namespace vt
