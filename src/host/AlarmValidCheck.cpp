// The component-wise FDN parent check. It runs inside rule joins (once per
// candidate pair), so it walks both texts in place instead of splitting them.
#include "host/AlarmValidCheck.h"

#include <string_view>

namespace Korvufm {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The comma-separated components of an FDN, blanks around each trimmed and
// empty ones skipped.
class FdnComponents {
 public:
  explicit FdnComponents(std::string_view fdn) : fdn_(fdn) {}

  bool next(std::string_view& component) {
    while (start_ <= fdn_.size()) {
      std::size_t end = fdn_.find(',', start_);
      if (end == std::string_view::npos) end = fdn_.size();
      std::size_t begin = start_;
      start_ = end + 1;
      // Trimmed by hand: find_first_not_of with a set costs a search per character.
      while (begin < end && isBlank(fdn_[begin])) ++begin;
      if (begin == end) continue;
      while (isBlank(fdn_[end - 1])) --end;
      component = fdn_.substr(begin, end - begin);
      return true;
    }
    return false;
  }

 private:
  std::string_view fdn_;
  std::size_t start_ = 0;
};

}  // namespace

bool CAlmValidCheck::isFdnParent(const std::string& parent, const std::string& child, bool strict) {
  FdnComponents parentParts(parent), childParts(child);
  std::string_view parentPart, childPart;
  std::size_t matched = 0;
  while (parentParts.next(parentPart)) {
    if (!childParts.next(childPart) || parentPart != childPart) return false;
    ++matched;
  }
  if (matched == 0) return false;
  return !strict || childParts.next(childPart);
}

std::string_view CAlmValidCheck::firstComponent(const std::string& fdn) {
  FdnComponents parts(fdn);
  std::string_view first;
  return parts.next(first) ? first : std::string_view();
}

}  // namespace Korvufm
