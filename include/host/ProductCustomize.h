// The product customisation service: here only the FDN-to-OID conversion that
// rule texts use for FDN constants. Stateless, so safe from any thread.
#pragma once

#include <string>

namespace Korvufm {

class ProductCustomizeModuleManager {
 public:
  static ProductCustomizeModuleManager* instance();

  // Our FDNs are their own OIDs: `oid` becomes `fdn` with the blanks and tabs
  // around each comma-separated component removed. 0, or -1 (and an empty
  // `oid`) when nothing but blanks is given.
  long fdn2Oid(const std::string& fdn, std::string& oid) const;

 private:
  ProductCustomizeModuleManager() = default;
};

}  // namespace Korvufm
