// Slots of a CLIPS fact being built through the C API, for both workloads.
#pragma once

#include <string>

extern "C" {
#include <clips/clips.h>
}

namespace bench {

inline void putInteger(void* env, void* fact, const char* slot, long value) {
  DATA_OBJECT v;
  SetType(v, INTEGER);
  SetValue(v, EnvAddLong(env, value));
  EnvPutFactSlot(env, fact, slot, &v);
}

inline void putString(void* env, void* fact, const char* slot, const std::string& value) {
  DATA_OBJECT v;
  SetType(v, STRING);
  SetValue(v, EnvAddSymbol(env, value.c_str()));
  EnvPutFactSlot(env, fact, slot, &v);
}

}  // namespace bench
