#pragma once
// Declarative bindings over the binding runtime: one line per member, with the argument checks,
// conversions and result pushes derived from the C++ signature.
//
//   QUORVEL_SCRIPT_TYPE(Point, "Point");   // at global scope, once per type
//
//   script::Class<Point>(L, "Point", script::kDeletes)
//       .Constructor<Point(double, double)>()
//       .Delete()
//       .Variable<&Point::x>("x")
//       .Method<&Point::Scale, script::Default<1, 1.0>>("Scale");
//
// Parameters: T* is an object or nil (script::NotNil<I> refuses nil for parameter I); T or const T& is
// a record, copied from its box, nil refused; std::string, const std::string& and const char* are texts
// (nil gives "" or null, numbers are converted); bool (nil gives false); arithmetic types are numbers
// (NaN gives 0; integers are truncated toward zero and clamped to their range). Texts and numbers taken
// by non-const reference come back as extra results. script::Default<I, value> fills parameter I
// (counted from 1, after self) when the script leaves it out.
// Results: T* is borrowed (script::Owned hands it to Lua), T& borrowed, T by value a new copy that Lua
// owns, numbers are Lua floats, texts strings.
//
// script::HandedOver<I>: parameter I goes to a holder that outlives the call, so Lua stops owning it.
// script::KeptBySelf<I>: the object (self) holds parameter I from now on: its box stays reachable until the
// object reports its end, so that the collector never takes what the object still uses.
//
// Registering a name twice in one class makes an overload chain: the later binding is tried first and
// passes the call on when its checks fail. Methods may also be free functions whose first parameter is
// the object (T* or T&).
//
// A bound body never raises a Lua error itself: it reports failure and returns, destroying its locals,
// and a plain trampoline raises afterwards. C++ exceptions become script errors the same way.
#include <lua.hpp>

#include "common/FatalExit.h"
#include "script/BindingDetail.h"
#include "script/BindingPolicies.h"
#include "script/BindingRuntime.h"

namespace script {

// Pushes a host object under its registered type (borrowed: Lua does not own it).
template <class T>
void Push(lua_State* L, T* object) {
  detail::PushObject(L, object);
}

// Registers class T (with Base, when given, as the next class of member lookup) in the current table and
// opens its class table for the member lines that follow; the table is closed when the builder goes away.
template <class T, class Base = void>
class Class {
 public:
  Class(lua_State* L, const char* luaName) : Class(L, luaName, nullptr) {}
  Class(lua_State* L, const char* luaName, Deletes) : Class(L, luaName, &detail::Collector<T>) {}
  // A class whose owned objects are released by `collector` (called with the box) instead of deleted.
  Class(lua_State* L, const char* luaName, CollectedBy by) : Class(L, luaName, by.collector) {}
  ~Class() { tolua::EndModule(L_); }
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  template <auto F, class... Ps>
  Class& Method(const char* name) {
    detail::RegisterClosure(L_, name, name, &detail::Trampoline<detail::MethodBody<T, F, Ps...>>);
    return *this;
  }

  template <auto F, class... Ps>
  Class& Static(const char* name) {
    detail::RegisterClosure(L_, name, name,
                            &detail::Trampoline<detail::FunctionBody<&detail::NameOf<T>, 2, F, Ps...>>);
    return *this;
  }

  // `new` (owned by nobody), and, for a class with a collector, `new_local` and calling the class table
  // (owned by Lua). Ctor is a function type naming the parameters: Constructor<Point(double, double)>().
  // Texts and numbers it takes by non-const reference follow the object as extra results.
  template <class Ctor, class... Ps>
  Class& Constructor() {
    detail::RegisterClosure(L_, "new", "new", &detail::Trampoline<detail::ConstructorBody<T, false, Ctor, Ps...>>);
    if (collects_) {
      constexpr lua_CFunction local = &detail::Trampoline<detail::ConstructorBody<T, true, Ctor, Ps...>>;
      detail::RegisterClosure(L_, "new_local", "new", local);
      detail::RegisterClosure(L_, ".call", "new", local);
    }
    return *this;
  }

  // `delete`: destroys the object at once and empties its box.
  Class& Delete() {
    detail::RegisterClosure(L_, "delete", "delete", &detail::Trampoline<detail::DeleteBody<T>>);
    return *this;
  }

  // A data member; read-only when it is const.
  template <auto M>
  Class& Variable(const char* name) {
    using Value = typename detail::MemberType<T, M>::Value;
    lua_CFunction setter = nullptr;
    if constexpr (!std::is_const_v<Value>) setter = &detail::Trampoline<detail::SetterBody<T, M>>;
    detail::RegisterVariable(L_, name, &detail::Trampoline<detail::GetterBody<T, M>>, setter);
    return *this;
  }

  // Indexing an object with a number: F(index) reads, G(index, value) writes.
  template <auto F, class... Ps>
  Class& Geti() {
    detail::RegisterClosure(L_, ".geti", ".geti", &detail::Trampoline<detail::MethodBody<T, F, Ps...>>);
    return *this;
  }
  template <auto G, class... Ps>
  Class& Seti() {
    detail::RegisterClosure(L_, ".seti", ".seti", &detail::Trampoline<detail::MethodBody<T, G, Ps...>>);
    return *this;
  }

  // A variable read and written through functions: Get(const T&) -> value, Set(T&, value).
  template <auto Get, auto Set = nullptr>
  Class& Property(const char* name) {
    lua_CFunction setter = nullptr;
    if constexpr (Set != nullptr) setter = &detail::Trampoline<detail::PropertySetterBody<T, Set>>;
    detail::RegisterVariable(L_, name, &detail::Trampoline<detail::PropertyGetterBody<T, Get>>, setter);
    return *this;
  }

  // A member written by hand: Body::Run(L, error) returns its result count or a failure code, as the
  // bodies of BindingDetail.h do. `errorName` names the member in its errors.
  template <class Body>
  Class& Custom(const char* key, const char* errorName) {
    detail::RegisterClosure(L_, key, errorName, &detail::Trampoline<Body>);
    return *this;
  }

  // A variable whose accessors are written by hand (bodies as for Custom; SetBody void: read-only).
  template <class GetBody, class SetBody = void>
  Class& CustomVariable(const char* name) {
    lua_CFunction setter = nullptr;
    if constexpr (!std::is_void_v<SetBody>) setter = &detail::Trampoline<SetBody>;
    detail::RegisterVariable(L_, name, &detail::Trampoline<GetBody>, setter);
    return *this;
  }

  // Scripts may cast between this class and its C++ base U, which is not its script base.
  template <class U>
  Class& CastFrom() {
    static_assert(std::is_polymorphic_v<U> && std::is_base_of_v<U, T>, "a cast needs a polymorphic C++ base");
    tolua::RegisterType(L_, detail::NameOf<U>());
    detail::RegisterCastFrom(L_, detail::NameOf<U>(), &detail::Downcast<T, U>);
    luaL_getmetatable(L_, detail::NameOf<U>());
    detail::RegisterCastFrom(L_, detail::NameOf<T>(), &detail::Upcast<T, U>);
    lua_pop(L_, 1);
    return *this;
  }

  Class& Constant(const char* name, lua_Number value) {
    tolua::Constant(L_, name, value);
    return *this;
  }

 private:
  Class(lua_State* L, const char* luaName, lua_CFunction collector) : L_(L), collects_(collector != nullptr) {
    const char* base = "";
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>, "a script base class must be a C++ base class");
      QCHECK((detail::BaseOffset<T, Base>() == 0), "a script base class must start its derived class");
      tolua::RegisterType(L, detail::NameOf<Base>());
      base = detail::NameOf<Base>();
    }
    tolua::RegisterType(L, detail::NameOf<T>());
    tolua::RegisterClass(L, luaName, detail::NameOf<T>(), base, collector);
    tolua::BeginModule(L, luaName);
    if constexpr (!std::is_void_v<Base>) {
      if constexpr (std::is_polymorphic_v<Base>) detail::RegisterDowncast(L, &detail::Downcast<T, Base>);
    }
  }

  lua_State* L_;
  bool collects_;
};

// A table of plain functions in the current table, open for the lines that follow.
class Module {
 public:
  Module(lua_State* L, const char* name) : L_(L) {
    tolua::Module(L, name);
    tolua::BeginModule(L, name);
  }
  ~Module() { tolua::EndModule(L_); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  template <auto F, class... Ps>
  Module& Function(const char* name) {
    detail::RegisterClosure(L_, name, name, &detail::Trampoline<detail::FunctionBody<nullptr, 1, F, Ps...>>);
    return *this;
  }

 private:
  lua_State* L_;
};

}  // namespace script
