// Values that rule text handles: integers, strings, facts. A string value
// points at text owned by a fact or by the compiled rule, so reading a field
// never copies it.
#pragma once

#include <cstdint>
#include <string>

namespace vt {

enum class Kind : std::uint8_t { Void, Int, Str, Fact };

const char* kindName(Kind kind);

struct Value {
  Kind kind = Kind::Void;
  std::int64_t i = 0;
  const std::string* s = nullptr;
  void* f = nullptr;

  static Value ofInt(std::int64_t v) {
    Value r;
    r.kind = Kind::Int;
    r.i = v;
    return r;
  }
  static Value ofStr(const std::string& v) {
    Value r;
    r.kind = Kind::Str;
    r.s = &v;
    return r;
  }
  static Value ofFact(void* v) {
    Value r;
    r.kind = Kind::Fact;
    r.f = v;
    return r;
  }
};

}  // namespace vt
