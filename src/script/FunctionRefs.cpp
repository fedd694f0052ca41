#include "script/FunctionRefs.h"

#include <cstdint>

#include "script/BindingInternal.h"

namespace script {
namespace {
// The registry key of the last id handed out in the state.
constexpr char kLastRef[] = "quorvel_last_refid";
}  // namespace

int RefScriptFunction(lua_State* L, int index) {
  if (!lua_isfunction(L, index)) return 0;
  index = lua_absindex(L, index);
  luaL_checkstack(L, 2, "function reference");
  if (lua_getfield(L, LUA_REGISTRYINDEX, kFunctionRefs) != LUA_TTABLE) {  // [refs]
    lua_pop(L, 1);
    return 0;
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kLastRef);  // [refs, last]
  const lua_Integer last = lua_tointeger(L, -1);
  lua_pop(L, 1);
  if (last >= INT32_MAX) {
    lua_pop(L, 1);
    return 0;
  }
  const int id = static_cast<int>(last) + 1;
  lua_pushinteger(L, id);
  lua_setfield(L, LUA_REGISTRYINDEX, kLastRef);
  lua_pushvalue(L, index);  // [refs, function]
  lua_rawseti(L, -2, id);   // [refs]; refs[id] = function
  lua_pop(L, 1);
  return id;
}

void PushScriptFunction(lua_State* L, int id) {
  luaL_checkstack(L, 2, "function reference");
  // The table is also kept under the address of its name, the cheaper key for this hot path.
  if (lua_rawgeti(L, LUA_REGISTRYINDEX, tolua::internal::AddressSlot(kFunctionRefs)) != LUA_TTABLE) {
    lua_pop(L, 1);
    if (lua_getfield(L, LUA_REGISTRYINDEX, kFunctionRefs) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, tolua::internal::AddressSlot(kFunctionRefs));
  }
  lua_rawgeti(L, -1, id);  // [refs, function]
  lua_replace(L, -2);      // [function]
}

}  // namespace script
