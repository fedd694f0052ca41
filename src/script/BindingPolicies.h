#pragma once
// The vocabulary of binding lines: script type names and the policies a line may carry.
#include <cstddef>

#include <lua.hpp>

namespace script {

// The script type name of a host type; specialised by QUORVEL_SCRIPT_TYPE.
template <class T>
struct TypeName;

// Policies of a binding line.
template <int I>
struct NotNil {};
template <int I, auto V>
struct Default {};
struct Owned {};
template <int I>
struct HandedOver {};
template <int I>
struct KeptBySelf {};

// A text usable as a default value: script::Default<1, script::Text("none")>.
template <std::size_t N>
struct Text {
  char value[N]{};
  constexpr Text(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) value[i] = text[i];
  }
};

// Marks a class whose owned objects `collector` releases (called with the box) instead of deleting them.
struct CollectedBy {
  lua_CFunction collector;
};

// Marks a class whose objects Lua may own: its collector deletes them.
struct Deletes {};
inline constexpr Deletes kDeletes{};

}  // namespace script

// Declares the script type name of a host type; at global scope.
#define QUORVEL_SCRIPT_TYPE(Type, name)                    \
  template <>                                              \
  struct script::TypeName<Type> {                          \
    static constexpr const char* value = name;             \
    static constexpr const char* constValue = "const " name; \
  }
