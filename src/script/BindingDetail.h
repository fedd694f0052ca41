/*
 * Checks Lua arguments against C++ parameter types, converts them into a tuple of holders, calls
 * the bound function and pushes its result followed by any echoed parameters. Every body is
 * noexcept and reports failure as a negative code, which Trampoline hands to Fail, so errors are
 * raised only after the body's C++ locals are gone. Policies are types matched by parameter index
 * at compile time. A body checks before it converts, converts before it calls, and hands over or
 * keeps parameters around the call.
 */
#pragma once
// The machinery behind the binding lines of Binding.h: argument checks and conversions, result pushes and
// the bodies of bound functions. A body never raises a Lua error: it reports failure by its result.
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/BindingPolicies.h"
#include "script/BindingShared.h"
#include "script/BindingRuntime.h"

namespace script::detail {

// Failure codes are negative so that Trampoline can tell them from result counts, which are zero
// or more; kRaiseTop means a message is already on the stack top.
enum : int { kNoMatch = -1, kBadSelf = -2, kBadValue = -3, kBadVariableSelf = -4, kRaiseTop = -5 };

// Raises the error for a failed body (or passes the call on to the previous overload). Upvalue 1 of the
// running closure is the member's name, upvalue 2 the previous overload.
int Fail(lua_State* L, int code, const tolua::Error* error);
// Pushes the message of the exception being handled; returns kRaiseTop.
int PushCurrentException(lua_State* L) noexcept;
// current table[key] = closure(fn, errorName, previous function under key).
void RegisterClosure(lua_State* L, const char* key, const char* errorName, lua_CFunction fn);
// current table[".get"][name] and [".set"][name] (setter may be null), each with the name as upvalue.
void RegisterVariable(lua_State* L, const char* name, lua_CFunction getter, lua_CFunction setter);
// Current table[".downcast"] = converter (a light userdata).
void RegisterDowncast(lua_State* L, void* (*converter)(void*));
// Current table[".castfrom"][from] = converter.
void RegisterCastFrom(lua_State* L, const char* from, void* (*converter)(void*));
// Hands a new copy to Lua; logs when its type has no collector.
void AdoptCopy(lua_State* L, const char* type);

// The error record lives in this frame, so Fail can still read what the body's checks wrote into
// it after Body::Run has returned.
template <class Body>
int Trampoline(lua_State* L) {
  tolua::Error error;
  const int results = Body::Run(L, &error);
  return results >= 0 ? results : Fail(L, results, &error);
}

template <class T>
concept Registered = requires { TypeName<std::remove_cv_t<T>>::value; };

template <class T>
inline constexpr bool kShared = false;
template <class T>
inline constexpr bool kShared<std::shared_ptr<T>> = true;

// Const types use the separate constValue name, so const and mutable objects are pushed and
// checked under different type names.
template <class T>
constexpr const char* NameOf() {
  if constexpr (std::is_const_v<T>)
    return TypeName<std::remove_cv_t<T>>::constValue;
  else
    return TypeName<T>::value;
}

template <class T>
void PushObject(lua_State* L, T* object) {
  tolua_pushusertype(L, const_cast<void*>(static_cast<const void*>(object)), NameOf<T>());
}

// ---- policies

template <int I, class P>
struct DefaultFor {
  static constexpr bool kHas = false;
};
template <int I, auto V>
struct DefaultFor<I, Default<I, V>> {
  static constexpr bool kHas = true;
  static constexpr auto kValue = V;
};
template <int I, class... Ps>
struct FindDefault {
  static constexpr bool kHas = false;
};
template <int I, class P, class... Ps>
struct FindDefault<I, P, Ps...>
    : std::conditional_t<DefaultFor<I, P>::kHas, DefaultFor<I, P>, FindDefault<I, Ps...>> {};

template <int I, class P>
inline constexpr bool kNotNilFor = false;
template <int I>
inline constexpr bool kNotNilFor<I, NotNil<I>> = true;

template <int I, class... Ps>
inline constexpr bool kNotNil = (kNotNilFor<I, Ps> || ...);

template <class... Ps>
inline constexpr bool kOwned = (std::is_same_v<Ps, Owned> || ...);

template <int I, class P>
inline constexpr bool kHandedOverFor = false;
template <int I>
inline constexpr bool kHandedOverFor<I, HandedOver<I>> = true;
template <int I, class... Ps>
inline constexpr bool kHandedOver = (kHandedOverFor<I, Ps> || ...);

template <int I, class P>
inline constexpr bool kKeptFor = false;
template <int I>
inline constexpr bool kKeptFor<I, KeptBySelf<I>> = true;
template <int I, class... Ps>
inline constexpr bool kKept = (kKeptFor<I, Ps> || ...);

// ---- parameters

// The one number rule: NaN gives 0, values are truncated toward zero and clamped to the target's range.
template <class N>
N ClampToInteger(lua_Number value) {
  using Limits = std::numeric_limits<N>;
  if (std::isnan(value)) return 0;
  // The range checks run in long double before the cast. For int8_t, 300.7 gives 127 and -1e9
  // gives -128, while -3.9 reaches the cast and truncates to -3.
  const long double wide = value;
  if (wide <= static_cast<long double>(Limits::min())) return Limits::min();
  if (wide >= static_cast<long double>(Limits::max())) return Limits::max();
  return static_cast<N>(value);
}
template <class N>
N ClampToInteger(lua_Integer value) {
  using Limits = std::numeric_limits<N>;
  // std::cmp_less and cmp_greater compare by value across signedness, so -1 for uint32_t gives 0
  // rather than wrapping.
  if (std::cmp_less(value, Limits::min())) return Limits::min();
  if (std::cmp_greater(value, Limits::max())) return Limits::max();
  return static_cast<N>(value);
}

template <class N>
N ToNumber(lua_State* L, int index) {
  // Enums convert through their underlying type. Floats narrower than lua_Number are clamped to
  // their finite range, so 1e300 as float gives FLT_MAX. A Lua integer takes the integer path, so
  // a large 64-bit value is not rounded through a double first.
  if constexpr (std::is_enum_v<N>) {
    return static_cast<N>(ToNumber<std::underlying_type_t<N>>(L, index));
  } else if constexpr (std::is_floating_point_v<N>) {
    const lua_Number value = lua_tonumber(L, index);
    if constexpr (sizeof(N) < sizeof(lua_Number)) {
      if (value > std::numeric_limits<N>::max()) return std::numeric_limits<N>::max();
      if (value < std::numeric_limits<N>::lowest()) return std::numeric_limits<N>::lowest();
    }
    return static_cast<N>(value);
  } else if (lua_isinteger(L, index)) {
    return ClampToInteger<N>(lua_tointeger(L, index));
  } else {
    return ClampToInteger<N>(lua_tonumber(L, index));
  }
}

inline std::string ToText(lua_State* L, int index) {
  std::size_t size = 0;
  // lua_tolstring returns null for values that are neither strings nor numbers, which gives an
  // empty string, and the explicit size keeps embedded zero bytes. A number at the index is
  // converted to a string in place on the stack.
  const char* text = lua_tolstring(L, index, &size);
  return text ? std::string(text, size) : std::string();
}

// How one C++ parameter type P travels from the Lua stack.
template <class P>
struct Param {
  using Bare = std::remove_cvref_t<P>;
  using Referred = std::remove_reference_t<P>;
  static constexpr bool kBool = std::is_same_v<Bare, bool>;
  static constexpr bool kNumber = (std::is_arithmetic_v<Bare> || std::is_enum_v<Bare>) && !kBool;
  static constexpr bool kText = std::is_same_v<Bare, std::string>;
  static constexpr bool kCText = std::is_same_v<Bare, const char*>;
  static constexpr bool kObject = std::is_pointer_v<Bare> && !kCText;
  // Record is the catch-all: any non-pointer type that is not a number, bool or std::string, and
  // the static_asserts below require it to be registered.
  static constexpr bool kRecord = !std::is_pointer_v<Bare> && !kNumber && !kBool && !kText;
  // Only non-const lvalue references to arithmetic types or std::string are echoed; bool, enum and
  // record references are passed in but not returned.
  static constexpr bool kEcho =
      std::is_lvalue_reference_v<P> && !std::is_const_v<Referred> && (std::is_arithmetic_v<Bare> || kText) && !kBool;
  static_assert(!kObject || Registered<std::remove_pointer_t<Bare>>, "object parameter of an unregistered type");
  static_assert(!kRecord || Registered<Bare>, "record parameter of an unregistered type");

  // A record is read through a pointer to it; anything else is held as a value.
  using Record = std::conditional_t<std::is_reference_v<P> && std::is_const_v<Referred>, const Bare, Bare>;
  using Holder = std::conditional_t<kRecord, Record*, Bare>;

  // Records are checked without the default or not-nil flags, whatever the policies say. Objects
  // use the stricter IsObject only when NotNil names this index.
  static bool Check(lua_State* L, int index, bool hasDefault, bool notNil, tolua::Error* error) {
    if constexpr (kBool) return tolua::IsBoolean(L, index, hasDefault, error);
    else if constexpr (kNumber) return tolua::IsNumber(L, index, hasDefault, error);
    else if constexpr (kText || kCText) return tolua::IsString(L, index, hasDefault, error);
    else if constexpr (kObject) {
      using Target = std::remove_pointer_t<Bare>;
      return notNil ? tolua::IsObject(L, index, NameOf<Target>(), error)
                    : tolua::IsUsertype(L, index, NameOf<Target>(), hasDefault, error);
    } else {
      return tolua::IsUservalue(L, index, NameOf<Record>(), error);
    }
  }

  // A record holder points into the object's box rather than copying it; a copy is made only when
  // Pass dereferences it into a by-value parameter.
  static Holder Get(lua_State* L, int index) {
    if constexpr (kBool) return lua_toboolean(L, index) != 0;
    else if constexpr (kNumber) return ToNumber<Bare>(L, index);
    else if constexpr (kText) return ToText(L, index);
    else if constexpr (kCText) return lua_tostring(L, index);
    else return static_cast<Holder>(tolua::ToUsertype(L, index, nullptr));
  }

  template <auto V>
  static Holder Fallback() {
    if constexpr (kText || kCText) return Holder(V.value);
    else return static_cast<Holder>(V);
  }

  // Non-const reference parameters bind to the holder itself, which is how Echo later sees what
  // the callee wrote. A by-value std::string is moved out of its holder.
  static decltype(auto) Pass(Holder& held) {
    if constexpr (kRecord) return *held;
    else if constexpr (kText && !std::is_reference_v<P>) return std::move(held);
    else return static_cast<Holder&>(held);
  }

  static int Echo(lua_State* L, Holder& held) {
    if constexpr (!kEcho) return 0;
    else if constexpr (kText) lua_pushlstring(L, held.data(), held.size());
    else lua_pushnumber(L, static_cast<lua_Number>(held));
    return kEcho ? 1 : 0;
  }
};

// The parameters P... read from the Lua stack from index `First` on; policy indexes count from 1.
template <int First, class... P>
struct Params {
  static constexpr int kCount = sizeof...(P);
  // kAfterLast is the first index past the parameters: Params<2, double, double> reads indexes 2
  // and 3 and then requires nothing at index 4.
  static constexpr int kAfterLast = First + kCount;
  // A bound body pushes its result and its echoed parameters without growing the stack: a C function is
  // given LUA_MINSTACK free slots, and a body must not raise to ask for more.
  static_assert(kCount + 1 <= LUA_MINSTACK, "too many parameters for one bound function");
  using Held = std::tuple<typename Param<P>::Holder...>;

  template <class... Ps, std::size_t... I>
  static bool Check([[maybe_unused]] lua_State* L, [[maybe_unused]] tolua::Error* error, std::index_sequence<I...>) {
    return (Param<P>::Check(L, First + static_cast<int>(I), FindDefault<static_cast<int>(I) + 1, Ps...>::kHas,
                            kNotNil<static_cast<int>(I) + 1, Ps...>, error) &&
            ...);
  }
  template <class... Ps>
  static bool Check(lua_State* L, tolua::Error* error) {
    // IsNoObject at kAfterLast refuses surplus arguments, so a call with too many values fails the
    // match and can fall through to an earlier overload.
    return Check<Ps...>(L, error, std::index_sequence_for<P...>{}) && tolua::IsNoObject(L, kAfterLast, error);
  }

  template <int I, class Q, class... Ps>
  static typename Param<Q>::Holder GetOne(lua_State* L) {
    using D = FindDefault<I + 1, Ps...>;
    if constexpr (D::kHas) {
      // Only the stack height decides that a parameter was left out. With First 2 and I 0,
      // p:Scale() has top 1 and gets the default, while p:Scale(nil) reaches Get.
      if (lua_gettop(L) < First + I) return Param<Q>::template Fallback<D::kValue>();
    }
    return Param<Q>::Get(L, First + I);
  }
  template <class... Ps, std::size_t... I>
  static Held Get([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
    return Held(GetOne<static_cast<int>(I), P, Ps...>(L)...);
  }
  template <class... Ps>
  static Held Get(lua_State* L) {
    return Get<Ps...>(L, std::index_sequence_for<P...>{});
  }

  // Objects of parameters marked HandedOver stop being owned by Lua.
  template <class... Ps, std::size_t... I>
  static void HandOver([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
    ((kHandedOver<static_cast<int>(I) + 1, Ps...> ? tolua::HandOver(L, First + static_cast<int>(I)) : void()), ...);
  }
  template <class... Ps>
  static void HandOver(lua_State* L) {
    HandOver<Ps...>(L, std::index_sequence_for<P...>{});
  }

  // Parameters marked KeptBySelf stay reachable while the object at index 1 lives.
  template <class... Ps, std::size_t... I>
  static void Keep([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
    ((kKept<static_cast<int>(I) + 1, Ps...> ? tolua::KeepWith(L, 1, First + static_cast<int>(I)) : void()), ...);
  }
  // Each marked parameter is tied to the object at index 1; MethodBody calls this only after the
  // bound function has returned.
  template <class... Ps>
  static void Keep(lua_State* L) {
    Keep<Ps...>(L, std::index_sequence_for<P...>{});
  }

  template <std::size_t... I>
  static int Echo([[maybe_unused]] lua_State* L, [[maybe_unused]] Held& held, std::index_sequence<I...>) {
    return (0 + ... + Param<P>::Echo(L, std::get<I>(held)));
  }
  static int Echo(lua_State* L, Held& held) { return Echo(L, held, std::index_sequence_for<P...>{}); }

  // Calls fn(passed parameters...) and pushes its result, then the echoed parameters.
  template <bool kOwnedResult, class Fn>
  static int Invoke(lua_State* L, Held& held, Fn&& fn) {
    // The result goes first and the echoes follow in parameter order. For void f(double& a,
    // std::string& b), the script receives a and b, and the count returned is 0 + 2.
    return std::apply(
        [&](auto&... values) {
          using R = decltype(fn(Param<P>::Pass(values)...));
          int pushed = 0;
          if constexpr (std::is_void_v<R>) fn(Param<P>::Pass(values)...);
          else pushed = PushResult<kOwnedResult>(L, fn(Param<P>::Pass(values)...));
          return pushed + Echo(L, held);
        },
        held);
  }

  // Always pushes exactly one value, and only pointer results honour kOwnedResult.
  template <bool kOwnedResult, class R>
  static int PushResult(lua_State* L, R&& value) {
    using Bare = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<Bare, bool>) {
      lua_pushboolean(L, value);
    } else if constexpr (std::is_enum_v<Bare>) {
      lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<Bare>>(value)));
    } else if constexpr (std::is_arithmetic_v<Bare>) {
      lua_pushnumber(L, static_cast<lua_Number>(value));
    } else if constexpr (std::is_same_v<Bare, std::string>) {
      lua_pushlstring(L, value.data(), value.size());
    } else if constexpr (std::is_same_v<Bare, const char*> || std::is_same_v<Bare, char*>) {
      lua_pushstring(L, value);
    } else if constexpr (kShared<Bare>) {
      PushObject(L, value.get());
      // KeepShared is called only for a non-null pointer; a null shared_ptr pushes like a null raw
      // pointer.
      if (value) KeepShared(L, value);
    } else if constexpr (std::is_pointer_v<Bare>) {
      static_assert(Registered<std::remove_pointer_t<Bare>>, "result of an unregistered type");
      PushObject(L, value);
      // With the Owned policy, a non-null pointer is registered with a collector and so handed to
      // Lua; otherwise it stays borrowed.
      if (kOwnedResult && value) tolua::RegisterGc(L, -1);
    } else if constexpr (std::is_lvalue_reference_v<R>) {
      static_assert(Registered<Bare>, "result of an unregistered type");
      // An lvalue reference pushes the referred object's address, borrowed from whoever owns it,
      // including a member reached through a getter.
      PushObject(L, &value);
    } else {
      static_assert(Registered<Bare>, "result of an unregistered type");
      // A record returned by value is moved or copied into a new heap object, which AdoptCopy
      // gives to Lua's collector.
      Bare* copy = new Bare(std::forward<R>(value));
      PushObject(L, copy);
      AdoptCopy(L, NameOf<Bare>());
    }
    return 1;
  }
};

// ---- signatures of bound callables

template <class... P>
struct TypeList {};

template <class F>
struct Signature;

// A member function of C: the object is its `this`.
template <class R, class C, bool kConst, class... A>
struct MemberSignature {
  using Args = TypeList<A...>;
  static constexpr bool kConstSelf = kConst;
  template <auto F, class T, class... V>
  static decltype(auto) Call(T* object, V&&... values) {
    using Self = std::conditional_t<kConst, const C, C>;
    // The object may be a T derived from C. Converting to C*, or to const C* for const members,
    // applies any base adjustment before the member pointer call.
    return (static_cast<Self*>(object)->*F)(std::forward<V>(values)...);
  }
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> : MemberSignature<R, C, false, A...> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : MemberSignature<R, C, true, A...> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : MemberSignature<R, C, false, A...> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : MemberSignature<R, C, true, A...> {};

// A free function: as a method its first parameter is the object (S* or S&).
template <class R, class S, class... A>
struct Signature<R (*)(S, A...)> {
  using Args = TypeList<A...>;
  using AllArgs = TypeList<S, A...>;
  // A free function counts as const over its object when its first parameter points or refers to
  // const.
  static constexpr bool kConstSelf = std::is_const_v<std::remove_pointer_t<std::remove_reference_t<S>>>;
  template <auto F, class T, class... V>
  static decltype(auto) Call(T* object, V&&... values) {
    if constexpr (std::is_pointer_v<S>) return F(object, std::forward<V>(values)...);
    else return F(*object, std::forward<V>(values)...);
  }
};
// A parameterless function has no object parameter and no Args, so it can serve as a module or
// static function but not as a method.
template <class R>
struct Signature<R (*)()> {
  using AllArgs = TypeList<>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

// ---- bodies: each checks, converts, calls and pushes, and reports failure by its result

template <class T, auto F, class... Ps>
struct MethodBody {
  using Sig = Signature<decltype(F)>;
  using Self = std::conditional_t<Sig::kConstSelf, const T, T>;

  static int Run(lua_State* L, tolua::Error* error) noexcept { return Run(L, error, typename Sig::Args{}); }

  template <class... A>
  static int Run(lua_State* L, tolua::Error* error, TypeList<A...>) noexcept {
    using Args = Params<2, A...>;
    // Both failures return kNoMatch, so Fail passes the call to the previous overload under the
    // same name before it raises anything.
    if (!tolua::IsUsertype(L, 1, NameOf<Self>(), false, error) || !Args::template Check<Ps...>(L, error))
      return kNoMatch;
    try {
      // Arguments are converted before self is read. The holders live inside the try, so they are
      // destroyed before the trampoline raises any error.
      typename Args::Held held = Args::template Get<Ps...>(L);
      Self* self = static_cast<Self*>(tolua::ToUsertype(L, 1, nullptr));
      // A box emptied by delete reads as null, which gives an invalid 'self' error rather than a
      // mismatch.
      if (!self) return kBadSelf;
      // Ownership moves before the call, but KeptBySelf links are made only after it returns, so a
      // throwing call still hands over yet keeps nothing.
      Args::template HandOver<Ps...>(L);
      const int results = Args::template Invoke<kOwned<Ps...>>(
          L, held, [self](auto&&... values) -> decltype(auto) {
            return Sig::template Call<F>(self, std::forward<decltype(values)>(values)...);
          });
      Args::template Keep<Ps...>(L);
      return results;
    } catch (...) {
      return PushCurrentException(L);
    }
  }
};

// A function of the class table (`First` = 2) or of a module (`First` = 1).
template <const char* (*kClassName)(), int First, auto F, class... Ps>
struct FunctionBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    return Run(L, error, typename Signature<decltype(F)>::AllArgs{});
  }

  template <class... A>
  static int Run(lua_State* L, tolua::Error* error, TypeList<A...>) noexcept {
    using Args = Params<First, A...>;
    if constexpr (First == 2) {
      // At First 2, index 1 must be the class table itself, as in a colon call on the class;
      // module functions start reading at index 1.
      if (!tolua::IsUsertable(L, 1, kClassName(), false, error)) return kNoMatch;
    }
    if (!Args::template Check<Ps...>(L, error)) return kNoMatch;
    try {
      typename Args::Held held = Args::template Get<Ps...>(L);
      Args::template HandOver<Ps...>(L);
      return Args::template Invoke<kOwned<Ps...>>(
          L, held, [](auto&&... values) -> decltype(auto) { return F(std::forward<decltype(values)>(values)...); });
    } catch (...) {
      return PushCurrentException(L);
    }
  }
};

template <class T, bool kLocal, class Ctor, class... Ps>
struct ConstructorBody;
template <class T, bool kLocal, class R, class... A, class... Ps>
struct ConstructorBody<T, kLocal, R(A...), Ps...> {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using Args = Params<2, A...>;
    if (!tolua::IsUsertable(L, 1, NameOf<T>(), false, error) || !Args::template Check<Ps...>(L, error))
      return kNoMatch;
    try {
      typename Args::Held held = Args::template Get<Ps...>(L);
      // The object is built from the passed holders; a throwing constructor leaves nothing pushed
      // and becomes a script error.
      T* object = std::apply([](auto&... values) { return new T(Param<A>::Pass(values)...); }, held);
      PushObject(L, object);
      // new_local and the class call register a collector, so Lua owns the result; new only marks
      // the object as made.
      if (kLocal) tolua::RegisterGc(L, -1);
      else tolua::MarkMade(L, -1);
      return 1 + Args::Echo(L, held);
    } catch (...) {
      return PushCurrentException(L);
    }
  }
};

template <class T>
struct DeleteBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<T>(), false, error) || !tolua::IsNoObject(L, 2, error)) return kNoMatch;
    T* self = static_cast<T*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadSelf;
    // The box is emptied before the deletion, so later calls on it read a null self and fail with
    // invalid 'self'.
    tolua::Forget(L, 1);
    delete self;
    return 0;
  }
};

template <class T, auto M>
struct MemberType;
// Matches any pointer to data member. C may be a base of T, and V keeps its const, which Variable
// uses to leave out the setter.
template <class T, class C, class V, V C::*M>
struct MemberType<T, M> {
  using Value = V;
};

template <class T, auto M>
struct GetterBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<const T>(), false, error)) return kBadVariableSelf;
    // An embedded record is handed out as itself, writable, as the record it belongs to is.
    T* self = static_cast<T*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadVariableSelf;
    try {
      // self->*M is an lvalue, so a record member is pushed by address and stays owned by the
      // object, while numbers and texts are pushed as values.
      return Params<2>::template PushResult<false>(L, self->*M);
    } catch (...) {
      return PushCurrentException(L);
    }
  }
};

template <class T, auto M>
struct SetterBody {
  using Value = typename MemberType<T, M>::Value;
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<T>(), false, error)) return kBadVariableSelf;
    // Nil is not refused here, and a failed value check gives the assignment error rather than a
    // mismatch.
    if (!Param<Value>::Check(L, 2, false, false, error)) return kBadValue;
    T* self = static_cast<T*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadVariableSelf;
    try {
      typename Param<Value>::Holder held = Param<Value>::Get(L, 2);
      self->*M = Param<Value>::Pass(held);
      return 0;
    } catch (...) {
      return PushCurrentException(L);
    }
  }
};

template <class F>
struct PropertyValue;
// Only setters of the shape void(T&, V) are recognised; V is the type checked and converted for
// the assignment.
template <class T, class V>
struct PropertyValue<void (*)(T&, V)> {
  using Type = V;
};

template <class T, auto F>
struct PropertyGetterBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<const T>(), false, error)) return kBadVariableSelf;
    const T* self = static_cast<const T*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadVariableSelf;
    try {
      // A getter that returns by value gives Lua a new owned copy; one that returns a reference
      // pushes the referred object, borrowed.
      return Params<2>::template PushResult<false>(L, F(*self));
    } catch (...) {
      return PushCurrentException(L);
    }
  }
};

template <class T, auto G>
struct PropertySetterBody {
  using Value = typename PropertyValue<decltype(G)>::Type;
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    if (!tolua::IsUsertype(L, 1, NameOf<T>(), false, error)) return kBadVariableSelf;
    if (!Param<Value>::Check(L, 2, false, false, error)) return kBadValue;
    T* self = static_cast<T*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadVariableSelf;
    try {
      typename Param<Value>::Holder held = Param<Value>::Get(L, 2);
      G(*self, Param<Value>::Pass(held));
      return 0;
    } catch (...) {
      return PushCurrentException(L);
    }
  }
};

// `object`, known to be a From, as a T; null when it is not one.
template <class T, class From>
void* Downcast(void* object) {
  // Yields null when the object is a From but not a T; dynamic_cast needs From to be polymorphic.
  return dynamic_cast<T*>(static_cast<From*>(object));
}

// `object`, a T, as its base U.
template <class T, class U>
void* Upcast(void* object) {
  return static_cast<U*>(static_cast<T*>(object));
}

// A Lua base class must start its derived class, since one box serves both.
template <class T, class Base>
__attribute__((no_sanitize("undefined"), noinline)) std::ptrdiff_t BaseOffset() {
  // No T is constructed: the storage only supplies an address from which the offset of the base
  // conversion is measured, and a base placed first gives 0.
  alignas(T) unsigned char storage[sizeof(T)];
  T* object = reinterpret_cast<T*>(storage);
  return reinterpret_cast<unsigned char*>(static_cast<Base*>(object)) - storage;
}

template <class T>
int Collector(lua_State* L) {
  // Deletes whatever the box at index 1 holds; for an emptied box, deleting the null pointer does
  // nothing.
  delete static_cast<T*>(tolua::ToUsertype(L, 1, nullptr));
  return 0;
}

}  // namespace script::detail
