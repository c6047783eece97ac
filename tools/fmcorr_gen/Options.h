// The command line: a command word followed by "--name value" pairs.
#pragma once

#include <map>
#include <string>

namespace fmcorr_gen {

class Options {
 public:
  // False, with `error` set, when the arguments are not "--name value" pairs
  // of the names given in `known` (space-separated).
  bool parse(int argc, char** argv, int first, const std::string& known, std::string& error);

  bool has(const std::string& name) const { return values_.count(name) != 0; }
  // The value as a number; false with `error` set when it is not one.
  bool integer(const std::string& name, long long fallback, long long& out, std::string& error) const;
  bool real(const std::string& name, double fallback, double& out, std::string& error) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace fmcorr_gen
