// The component-wise FDN parent check.
#include "host/AlarmValidCheck.h"

#include <vector>

namespace Korvufm {

namespace {

std::vector<std::string> fdnComponents(const std::string& fdn) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= fdn.size()) {
    std::size_t end = fdn.find(',', start);
    if (end == std::string::npos) end = fdn.size();
    const std::size_t first = fdn.find_first_not_of(" \t", start);
    if (first != std::string::npos && first < end) {
      const std::size_t last = fdn.find_last_not_of(" \t", end - 1);
      components.push_back(fdn.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return components;
}

}  // namespace

bool CAlmValidCheck::isFdnParent(const std::string& parent, const std::string& child, bool strict) {
  const std::vector<std::string> parentParts = fdnComponents(parent);
  const std::vector<std::string> childParts = fdnComponents(child);
  if (parentParts.empty() || parentParts.size() > childParts.size()) return false;
  if (strict && parentParts.size() == childParts.size()) return false;
  for (std::size_t k = 0; k < parentParts.size(); ++k) {
    if (parentParts[k] != childParts[k]) return false;
  }
  return true;
}

}  // namespace Korvufm
