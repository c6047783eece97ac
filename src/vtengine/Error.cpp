// Text form of a refusal.
#include "vtengine/VtError.h"

namespace vt {

std::string Error::toString() const {
  std::string out;
  if (!source.empty()) out += source + ":";
  if (line > 0) out += std::to_string(line) + ":" + std::to_string(column) + ":";
  if (!out.empty()) out += " ";
  out += tag + ": " + message;
  return out;
}

}  // namespace vt
