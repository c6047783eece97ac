// The process-wide table of fact classes.
#include "vtengine/VtClass.h"

namespace vt {

// Answers look-ups by name on a fact class, and keeps the classes themselves in one table guarded
// by a mutex. An unknown name gives null. Fields and methods come back as pointers into the class
// description, so they are good only while it lives.
const FieldDesc* ClassDesc::field(const std::string& name) const {
  auto it = fieldIndex_.find(name);
  return it == fieldIndex_.end() ? nullptr : &fields_[it->second];
}

const std::vector<MethodDesc>* ClassDesc::methods(const std::string& name) const {
  auto it = methods_.find(name);
  return it == methods_.end() ? nullptr : &it->second;
}

// The stored pair names the argument field first and the key field second. argField stays
// untouched when the method has no entry.
const FieldDesc* ClassDesc::impliedKey(const std::string& method, const FieldDesc*& argField) const {
  auto it = impliedKeys_.find(method);
  if (it == impliedKeys_.end()) return nullptr;
  argField = field(it->second.first);
  return argField ? field(it->second.second) : nullptr;
}

const FieldDesc* ClassDesc::equalityField(const std::string& method) const {
  auto it = equalities_.find(method);
  return it == equalities_.end() ? nullptr : field(it->second);
}

ClassRegistry& ClassRegistry::global() {
  static ClassRegistry registry;
  return registry;
}

bool ClassRegistry::add(std::shared_ptr<const ClassDesc> desc) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first class under a name stays; a second one is refused with false.
  return classes_.emplace(desc->name(), std::move(desc)).second;
}

// The shared pointer keeps the class alive after the lock is released.
std::shared_ptr<const ClassDesc> ClassRegistry::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

}  // namespace vt
