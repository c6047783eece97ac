// The FDN-to-OID conversion of the product customisation service.
#include "host/ProductCustomize.h"

namespace Korvufm {

// Turns comma-separated text into the same text without blanks around each part, and fails with -1
// and an empty result when nothing but commas is left.
ProductCustomizeModuleManager* ProductCustomizeModuleManager::instance() {
  static ProductCustomizeModuleManager manager;
  return &manager;
}

long ProductCustomizeModuleManager::fdn2Oid(const std::string& fdn, std::string& oid) const {
  static const char* const kBlanks = " \t";
  std::string converted;
  std::size_t start = 0;
  while (true) {
    std::size_t end = fdn.find(',', start);
    if (end == std::string::npos) end = fdn.size();
    const std::size_t first = fdn.find_first_not_of(kBlanks, start);
    if (first != std::string::npos && first < end) {
      const std::size_t last = fdn.find_last_not_of(kBlanks, end - 1);
      converted.append(fdn, first, last - first + 1);
    }
    if (end == fdn.size()) break;
    // Empty parts keep their comma: " a , ,b" becomes "a,,b".
    converted += ',';
    start = end + 1;
  }
  if (converted.find_first_not_of(',') == std::string::npos) {
    oid.clear();
    return -1;
  }
  // Assigned last, so oid and fdn may be the same string.
  oid = converted;
  return 0;
}

}  // namespace Korvufm
