// Alarm facts built through the CLIPS C API, for both workloads.
#pragma once

#include <stdexcept>
#include <string>

#include "Workload.h"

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

// Asserts alarm `a` as a fact of `alarmTemplate` (slots csn, groupid, almid,
// nefdn, fdn, occur); throws std::runtime_error when CLIPS refuses it.
inline void assertAlarm(void* env, void* alarmTemplate, const Alarm& a) {
  struct fact* f = EnvCreateFact(env, alarmTemplate);
  EnvAssignFactSlotDefaults(env, f);
  putInteger(env, f, "csn", a.csn);
  putInteger(env, f, "groupid", a.groupId);
  putInteger(env, f, "almid", a.almId);
  putString(env, f, "nefdn", a.nefdn);
  putString(env, f, "fdn", a.fdn);
  putInteger(env, f, "occur", a.occur);
  if (!EnvAssert(env, f)) throw std::runtime_error("CLIPS refused alarm " + std::to_string(a.csn));
}

}  // namespace bench
