// Fact classes: what the rule engine knows of the objects a program inserts.
//
// A program describes each of its fact classes once, with one line per member
// that rule text may reach:
//
//   vt::ClassBuilder<Alarm>("Alarm")
//       .field<&Alarm::AlmId>("AlmId")                 // read by rule text
//       .writableField<&Alarm::Tag>("Tag")             // also assigned by it
//       .method<&Alarm::MatchNEFDN>("MatchNEFDN")      // called by it
//       .equality("MatchNEFDN", "NEFDN")               // MatchNEFDN(x) <=> NEFDN == x
//       .sameKeyWhen<&fdnRootKey>("NestedFDN", "FDN")   // NestedFDN(b.FDN) => keys equal
//       .fixedWhileHeld({"MatchNEFDN"})                // reads only fixed state
//       .registerClass();
//
// Fields are integers (any integral type, char included) or std::string.
// Methods take integers, strings (by value or const reference) and facts of
// the same class (by reference) and return void, bool or an integer.
// Overloads are told apart by the kinds of their arguments.
//
// Fields that rule text cannot write are taken to be constant while the fact
// is held: the engine indexes facts by them. A method is taken to read state
// that may change (a writable field, state an action sets) unless the class
// declares it fixedWhileHeld. The matches of a rule whose tests read only
// fixed state are built when they are due to fire, not when a Shoot starts.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vtengine/VtValue.h"

namespace vt {

using FieldGetter = Value (*)(const void* object);
using FieldSetter = void (*)(void* object, const Value& value);
using MethodInvoker = Value (*)(void* object, const Value* args);
using FactDestroyer = void (*)(void* object);

struct FieldDesc {
  std::string name;
  Kind kind = Kind::Int;
  FieldGetter get = nullptr;
  FieldSetter set = nullptr;  // null: read-only to rule text
};

struct MethodDesc {
  std::string name;
  Kind result = Kind::Void;
  std::vector<Kind> params;
  MethodInvoker call = nullptr;
};

class ClassDesc {
 public:
  explicit ClassDesc(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  const FieldDesc* field(const std::string& name) const;
  // Every overload of a method, in the order they were described.
  const std::vector<MethodDesc>* methods(const std::string& name) const;
  // The field a predicate is an equality on, or null.
  const FieldDesc* equalityField(const std::string& method) const;
  // For a predicate declared with sameKeyWhen: the field its argument must be
  // and the key field both facts then share; null when none is declared.
  const FieldDesc* impliedKey(const std::string& method, const FieldDesc*& argField) const;
  // Whether a method's result depends only on state that stays fixed while
  // the facts it reads are held (declared with fixedWhileHeld).
  bool fixedWhileHeld(const std::string& method) const { return fixedMethods_.count(method) != 0; }
  FactDestroyer destroyer() const { return destroy_; }
  const std::vector<FieldDesc>& fields() const { return fields_; }

 private:
  template <class C>
  friend class ClassBuilder;

  std::string name_;
  std::vector<FieldDesc> fields_;
  std::unordered_map<std::string, std::size_t> fieldIndex_;
  std::map<std::string, std::vector<MethodDesc>> methods_;
  std::map<std::string, std::string> equalities_;
  std::map<std::string, std::pair<std::string, std::string>>
      impliedKeys_;  // method -> (arg field, key field)
  std::set<std::string> fixedMethods_;
  FactDestroyer destroy_ = nullptr;
};

// Process-wide table of fact classes by name. Descriptions never change once
// added, so engines keep pointers to them.
class ClassRegistry {
 public:
  static ClassRegistry& global();

  // False when a class of that name is already registered.
  bool add(std::shared_ptr<const ClassDesc> desc);
  std::shared_ptr<const ClassDesc> find(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const ClassDesc>> classes_;
};

namespace detail {

template <class T>
struct AlwaysFalse : std::false_type {};

// How one C++ parameter or field type reads from and writes to a Value.
template <class C, class T, class Enable = void>
struct Marshal {
  static_assert(AlwaysFalse<T>::value,
                "rule-visible members must be integers, std::string or facts of the class");
};

template <class C, class T>
struct Marshal<C, T, std::enable_if_t<std::is_integral_v<std::remove_cv_t<std::remove_reference_t<T>>>>> {
  using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
  static constexpr Kind kind = Kind::Int;
  static Plain get(const Value& v) { return static_cast<Plain>(v.i); }
  static Value put(Plain v) { return Value::ofInt(static_cast<std::int64_t>(v)); }
};

template <class C, class T>
struct Marshal<C, T,
               std::enable_if_t<std::is_same_v<std::remove_cv_t<std::remove_reference_t<T>>, std::string>>> {
  static constexpr Kind kind = Kind::Str;
  static const std::string& get(const Value& v) { return *v.s; }
  static Value put(const std::string& v) { return Value::ofStr(v); }
};

template <class C, class T>
struct Marshal<C, T, std::enable_if_t<std::is_same_v<std::remove_cv_t<std::remove_reference_t<T>>, C>>> {
  static_assert(std::is_reference_v<T>, "facts are passed by reference");
  static constexpr Kind kind = Kind::Fact;
  static C& get(const Value& v) { return *static_cast<C*>(v.f); }
};

template <class M>
struct MethodTraits;

template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
};

template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...) const> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
};

template <auto Method, class C, class R, class... A, std::size_t... I>
Value invoke(void* object, const Value* args, std::tuple<A...>*, std::index_sequence<I...>) {
  C* self = static_cast<C*>(object);
  if constexpr (std::is_void_v<R>) {
    (self->*Method)(Marshal<C, A>::get(args[I])...);
    return Value{};
  } else {
    static_assert(std::is_integral_v<R>, "methods return void, bool or an integer");
    return Value::ofInt(static_cast<std::int64_t>((self->*Method)(Marshal<C, A>::get(args[I])...)));
  }
}

template <class C, class... A>
std::vector<Kind> paramKinds(std::tuple<A...>*) {
  return {Marshal<C, A>::kind...};
}

template <class M>
struct FieldTraits;

template <class C, class T>
struct FieldTraits<T C::*> {
  using Class = C;
  using Type = T;
};

}  // namespace detail

template <class C>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name) : desc_(std::make_shared<ClassDesc>(std::move(name))) {
    desc_->destroy_ = [](void* object) { delete static_cast<C*>(object); };
  }

  template <auto Member>
  ClassBuilder& field(const char* name) {
    return addField<Member>(name, false);
  }

  template <auto Member>
  ClassBuilder& writableField(const char* name) {
    return addField<Member>(name, true);
  }

  template <auto Method>
  ClassBuilder& method(const char* name) {
    using Traits = detail::MethodTraits<decltype(Method)>;
    static_assert(std::is_same_v<typename Traits::Class, C>, "method of another class");
    using Args = typename Traits::Args;
    using Result = typename Traits::Result;
    MethodDesc m;
    m.name = name;
    m.result = std::is_void_v<Result> ? Kind::Void : Kind::Int;
    m.params = detail::paramKinds<C>(static_cast<Args*>(nullptr));
    m.call = [](void* object, const Value* args) -> Value {
      return callThrough<Method, Result>(object, args, static_cast<Args*>(nullptr));
    };
    desc_->methods_[m.name].push_back(std::move(m));
    return *this;
  }

  // Declares that predicate `method(x)` holds exactly when `field == x`.
  ClassBuilder& equality(const char* method, const char* field) {
    desc_->equalities_[method] = field;
    return *this;
  }

  // Declares that predicate `method(x)`, x being field `argField` of another
  // fact of this class, can hold only when Key gives both facts the same
  // number (Key reads fields rule text cannot write). The engine then joins
  // such facts by a hash look-up on the key and still runs the predicate on
  // what the look-up finds: a filter, so unequal texts may share a key.
  template <std::int64_t (*Key)(const C&)>
  ClassBuilder& sameKeyWhen(const char* method, const char* argField) {
    FieldDesc key;
    key.name = std::string("@") + method;  // not a name rule text can write
    key.kind = Kind::Int;
    key.get = [](const void* object) -> Value { return Value::ofInt(Key(*static_cast<const C*>(object))); };
    desc_->fieldIndex_[key.name] = desc_->fields_.size();
    desc_->impliedKeys_[method] = {argField, key.name};
    desc_->fields_.push_back(std::move(key));
    return *this;
  }

  // Declares that these methods (every overload of each) give a result that
  // depends only on their arguments, on fields rule text cannot write and on
  // caches derived from those alone: on nothing an action or another method
  // changes while the facts are held. The engine takes the word for it.
  ClassBuilder& fixedWhileHeld(std::initializer_list<const char*> methods) {
    for (const char* m : methods) desc_->fixedMethods_.insert(m);
    return *this;
  }

  ClassBuilder& destroyWith(FactDestroyer destroy) {
    desc_->destroy_ = destroy;
    return *this;
  }

  std::shared_ptr<const ClassDesc> build() const { return desc_; }

  // False when the registry already holds a class of this name.
  bool registerClass(ClassRegistry& registry = ClassRegistry::global()) const { return registry.add(desc_); }

 private:
  template <auto Method, class R, class... A>
  static Value callThrough(void* object, const Value* args, std::tuple<A...>* tag) {
    return detail::invoke<Method, C, R>(object, args, tag, std::index_sequence_for<A...>{});
  }

  template <auto Member>
  ClassBuilder& addField(const char* name, bool writable) {
    using Traits = detail::FieldTraits<decltype(Member)>;
    static_assert(std::is_same_v<typename Traits::Class, C>, "field of another class");
    using T = typename Traits::Type;
    using M = detail::Marshal<C, T>;
    static_assert(M::kind != Kind::Fact, "a field cannot hold a fact");
    FieldDesc f;
    f.name = name;
    f.kind = M::kind;
    f.get = [](const void* object) -> Value { return M::put(static_cast<const C*>(object)->*Member); };
    if (writable) {
      f.set = [](void* object, const Value& v) { static_cast<C*>(object)->*Member = M::get(v); };
    }
    desc_->fieldIndex_[f.name] = desc_->fields_.size();
    desc_->fields_.push_back(std::move(f));
    return *this;
  }

  std::shared_ptr<ClassDesc> desc_;
};

}  // namespace vt
