// The script module `tolua`: type names, ownership, casts, null tests and peer tables.
#include "script/BindingInternal.h"
#include "script/BindingRuntime.h"

namespace tolua::internal {
namespace {

int Type(lua_State* L) {
  PushTypeName(L, lua_gettop(L));
  return 1;
}

int TakeOwnership(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_pushboolean(L, IsBox(L, 1) && RegisterGc(L, 1));
  return 1;
}

int ReleaseOwnership(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  bool released = false;
  void** slot = BoxSlot(L, 1);
  if (slot && *slot && IsBox(L, 1)) {
    lua_getfield(L, LUA_REGISTRYINDEX, kOwned);
    lua_pushlightuserdata(L, *slot);
    lua_rawget(L, -2);
    lua_getmetatable(L, 1);
    if (lua_rawequal(L, -1, -2)) {
      lua_pushlightuserdata(L, *slot);
      lua_pushnil(L);
      lua_rawset(L, -5);
      released = true;
    }
    lua_pop(L, 3);
  }
  lua_pushboolean(L, released);
  return 1;
}

int Cast(lua_State* L) {
  void* object = nullptr;
  if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
    object = lua_touserdata(L, 1);
  } else if (lua_istable(L, 1) || IsBox(L, 1)) {
    object = ToUsertype(L, 1, nullptr);
  }
  if (!object || lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  tolua_pushusertype(L, object, lua_tostring(L, 2));
  return 1;
}

int IsNull(lua_State* L) {
  const int last = lua_gettop(L);  // the last argument; without one (index 0 is no slot) the answer is true
  bool null = true;
  if (last > 0 && lua_type(L, last) == LUA_TLIGHTUSERDATA) {
    null = lua_touserdata(L, last) == nullptr;
  } else if (last > 0 && lua_type(L, last) == LUA_TUSERDATA) {
    void** slot = BoxSlot(L, last);
    null = slot && *slot == nullptr;
  }
  lua_pushboolean(L, null);
  return 1;
}

int Inherit(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushliteral(L, ".c_instance");
  lua_pushvalue(L, 2);
  lua_rawset(L, 1);
  return 0;
}

int SetPeer(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA) {
    lua_pushliteral(L, "Invalid argument #1 to setpeer: userdata expected.");
    return lua_error(L);
  }
  if (lua_istable(L, 2)) {
    lua_pushvalue(L, 2);
  } else {
    lua_pushnil(L);
  }
  lua_setuservalue(L, 1);
  return 0;
}

int GetPeer(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA || lua_getuservalue(L, 1) != LUA_TTABLE) lua_pushnil(L);
  return 1;
}

}  // namespace

void OpenToluaModule(lua_State* L) {
  static const luaL_Reg kFunctions[] = {{"type", Type},
                                        {"takeownership", TakeOwnership},
                                        {"releaseownership", ReleaseOwnership},
                                        {"cast", Cast},
                                        {"isnull", IsNull},
                                        {"inherit", Inherit},
                                        {"setpeer", SetPeer},
                                        {"getpeer", GetPeer},
                                        {nullptr, nullptr}};
  if (lua_getglobal(L, "tolua") != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "tolua");
  }
  luaL_setfuncs(L, kFunctions, 0);
  lua_pop(L, 1);
}

}  // namespace tolua::internal
