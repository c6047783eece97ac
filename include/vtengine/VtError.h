// Result codes and the reason for the last refusal, for the caller's trace.
#pragma once

#include <string>

namespace vt {

enum Result : int {
  kOk = 0,
  kErrSyntax = 1,     // rule text does not parse
  kErrSemantic = 2,   // unknown type, field, method, variable; type mismatch
  kErrDuplicate = 3,  // a rule of that name is registered already
  kErrNotFound = 4,   // no rule of that name
  kErrConfig = 5,     // configuration file missing or bad
  kErrReentrant = 6,  // called from a fact's destructor or an action of this engine
  kErrArgument = 7,   // null pointer or unknown fact class
};

struct Error {
  int code = kOk;
  std::string tag;      // stable word naming the kind of fault, e.g. "unknown-field"
  std::string source;   // rule name or file the fault was found in, when known
  int line = 0;         // 1-based; 0 when not about a position
  int column = 0;       // 1-based
  std::string message;  // what is wrong, for a human

  bool ok() const { return code == kOk; }
  // "line:column: tag: message", or "tag: message" without a position.
  std::string toString() const;
};

}  // namespace vt
