// The FM server's alarm checks: whether one FDN names an ancestor of another.
#pragma once

#include <string>
#include <string_view>

namespace Korvufm {

class CAlmValidCheck {
 public:
  // FDNs are comma-separated components ("NE=12,SH=1,SL=3"). `parent` is a
  // parent of `child` when its components are the first components of
  // child's, compared exactly (case-sensitive). Blanks around a component are
  // ignored, and so are empty components. With `strict` an FDN is not its own
  // parent. An empty parent is nobody's parent. Stateless, so safe from any thread.
  static bool isFdnParent(const std::string& parent, const std::string& child, bool strict);
  // The first component, as isFdnParent compares it (empty when there is
  // none): an FDN and its parents all share it. A view into `fdn`.
  static std::string_view firstComponent(const std::string& fdn);
};

}  // namespace Korvufm
