// The command line: a command word followed by "--name value" pairs.
#include "Options.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace fmcorr_gen {

bool Options::parse(int argc, char** argv, int first, const std::string& known, std::string& error) {
  std::istringstream words(known);
  std::map<std::string, bool> allowed;
  for (std::string word; words >> word;) allowed[word] = true;
  for (int i = first; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0 || !allowed.count(arg.substr(2))) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (i + 1 >= argc) {
      error = "option '" + arg + "' needs a value";
      return false;
    }
    values_[arg.substr(2)] = argv[i + 1];
  }
  return true;
}

bool Options::integer(const std::string& name, long long fallback, long long& out, std::string& error) const {
  const auto it = values_.find(name);
  if (it == values_.end()) {
    out = fallback;
    return true;
  }
  char* end = nullptr;
  const long long value = std::strtoll(it->second.c_str(), &end, 10);
  if (it->second.empty() || *end != '\0') {
    error = "--" + name + " '" + it->second + "' is not a whole number";
    return false;
  }
  out = value;
  return true;
}

bool Options::real(const std::string& name, double fallback, double& out, std::string& error) const {
  const auto it = values_.find(name);
  if (it == values_.end()) {
    out = fallback;
    return true;
  }
  char* end = nullptr;
  const double value = std::strtod(it->second.c_str(), &end);
  if (it->second.empty() || *end != '\0' || !std::isfinite(value)) {
    error = "--" + name + " '" + it->second + "' is not a number";
    return false;
  }
  out = value;
  return true;
}

}  // namespace fmcorr_gen
