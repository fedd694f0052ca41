#pragma once
// Pieces shared by the control bindings: adding to containers (Lua gives up a control only when the
// container took it), texts echoed back, and collectors of opaque records.
#include <lua.hpp>

#include <cstdint>
#include <string>

#include "bindings/ControlTypes.h"
#include "script/Binding.h"

namespace bindings {

// Deletes records of type T that Lua owns although T has no class table.
template <class T>
void SetOpaqueCollector(lua_State* L) {
  for (const char* name : {script::TypeName<T>::value, script::TypeName<T>::constValue}) {
    tolua::RegisterType(L, name);
    luaL_getmetatable(L, name);
    lua_pushliteral(L, ".collector");
    lua_pushcfunction(L, &script::detail::Collector<T>);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
}

// An index the toolkit takes unsigned: truncated, then widened (a negative index is out of range).
inline size_t ToIndex(int32_t index) { return index < 0 ? SIZE_MAX : size_t(index); }

// `Add` (self, control or nil) and `AddAt` (self, control or nil, index): the container owns the control
// once it took it; a refused control stays with whoever owned it.
template <class Self, bool kIndexed>
struct AddBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using script::detail::kBadSelf;
    using script::detail::kNoMatch;
    using script::detail::NameOf;
    if (!tolua::IsUsertype(L, 1, NameOf<Self>(), false, error)) return kNoMatch;
    if (!lua_isnil(L, 2) && !tolua::IsUsertype(L, 2, NameOf<ui::Control>(), false, error)) return kNoMatch;
    if (lua_isnone(L, 2)) {
      error->index = 2;
      error->array = false;
      error->type = NameOf<ui::Control>();
      return kNoMatch;
    }
    const int next = kIndexed ? 4 : 3;
    if (kIndexed && !tolua::IsNumber(L, 3, false, error)) return kNoMatch;
    if (!tolua::IsNoObject(L, next, error)) return kNoMatch;
    auto* control = static_cast<ui::Control*>(tolua::ToUsertype(L, 2, nullptr));
    int32_t index = 0;
    if constexpr (kIndexed)
      index = lua_isinteger(L, 3) ? script::detail::ClampToInteger<int32_t>(lua_tointeger(L, 3))
                                  : script::detail::ClampToInteger<int32_t>(lua_tonumber(L, 3));
    Self* self = static_cast<Self*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return kBadSelf;
    bool added = false;
    if (control) {
      if constexpr (kIndexed) added = self->AddAt(control, ToIndex(index));
      else added = self->Add(control);
    }
    if (added) tolua::HandOver(L, 2);
    lua_pushboolean(L, added);
    return 1;
  }
};

}  // namespace bindings
