// A sample operation-correlation plug-in. It knows managed objects only by
// their FDN ("NE=12,SH=1,SL=3,PT=4"):
//   - physical VB value k of an object is the number of its k-th FDN part;
//   - two alarms are operation-correlated when the first `arg` parts of their
//     FDNs agree (arg 1: same NE, 2: same shelf, ...; below 1 counts as 1).
// It keeps no state, so concurrent calls from several engines are safe.
#include <cstdlib>
#include <string>
#include <vector>

#include "fm/operation_correlation.h"

namespace {

std::vector<std::string> fdnParts(const std::string& fdn) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= fdn.size()) {
    const std::size_t comma = fdn.find(',', start);
    const std::size_t end = comma == std::string::npos ? fdn.size() : comma;
    if (end > start) parts.push_back(fdn.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

class SampleCorrelation : public Korvufm::OperationCorrelation {
 public:
  int Init(std::string&) override { return 0; }

  int Release() override {
    delete this;
    return 0;
  }

  int QueryPhyVBInfo(const std::string& fdn, unsigned int& index, long& value) override {
    const std::vector<std::string> parts = fdnParts(fdn);
    if (index >= parts.size()) return 0;
    const std::string& part = parts[index];
    const std::size_t eq = part.find('=');
    if (eq == std::string::npos) return 0;
    char* end = nullptr;
    const long number = std::strtol(part.c_str() + eq + 1, &end, 10);
    if (end == part.c_str() + eq + 1 || *end != '\0') return 0;
    value = number;
    return 1;
  }

  bool CheckOperationCorrelation(Korvufm::OperCorrInfo_t& self, Korvufm::OperCorrInfo_t& other,
                                 long arg) override {
    const std::vector<std::string> a = fdnParts(self.strFDN);
    const std::vector<std::string> b = fdnParts(other.strFDN);
    const std::size_t depth = arg < 1 ? 1 : static_cast<std::size_t>(arg);
    if (a.size() < depth || b.size() < depth) return false;
    for (std::size_t k = 0; k < depth; ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }
};

}  // namespace

extern "C" Korvufm::OperationCorrelation* createCorreOperationDllRef() { return new SampleCorrelation; }
