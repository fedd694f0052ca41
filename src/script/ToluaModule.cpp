// The script module `tolua`: type names, ownership, casts, null tests and peer tables.
#include <cstring>

#include "script/BindingInternal.h"
#include "script/BindingRuntime.h"

namespace tolua::internal {
namespace {

int Type(lua_State* L) {
  PushTypeName(L, lua_gettop(L));
  return 1;
}

// Only an object that a script made with `new` and nobody owns may be given to Lua: a host object, or one
// that a holder keeps, would be deleted under its owner.
int TakeOwnership(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  void** slot = BoxSlot(L, 1);
  const bool taken = slot && *slot && IsBox(L, 1) && HasFlag(L, kMade, *slot) && RegisterGc(L, 1);
  if (taken) SetFlag(L, kMade, *slot, false);
  lua_pushboolean(L, taken);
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
  if (released) SetFlag(L, kMade, *slot, true);
  lua_pushboolean(L, released);
  return 1;
}

using Converter = void* (*)(void*);

// The converter stored under `field` in the class table at `index` (a light userdata), else null.
Converter ConverterAt(lua_State* L, int index, const char* field) {
  lua_getfield(L, index, field);
  Converter converter = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? reinterpret_cast<Converter>(lua_touserdata(L, -1))
                                                              : nullptr;
  lua_pop(L, 1);
  return converter;
}

// The address of `object`, known to be of the class at `boxClass`, as the class `target`; null when the
// object is not one. Upcasts pass; a downcast asks each class below the box's class whether the object is
// one of it; a class of another family asks the target's converters from the box's class chain.
void* CheckedCast(lua_State* L, int boxClass, void* object, const char* target) {
  boxClass = lua_absindex(L, boxClass);
  if (ClassIsA(L, boxClass, target)) return object;
  const char* plain = std::strncmp(target, "const ", 6) == 0 ? target + 6 : target;
  const int top = lua_gettop(L);
  luaL_getmetatable(L, plain);
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return nullptr;
  }
  // Climbs from the target to the first class the object is known to be: [target, parent, ..., known].
  bool found = false;
  while (!found) {
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    found = name && ClassIsA(L, boxClass, name);
    lua_pop(L, 1);
    if (found) break;
    luaL_checkstack(L, 2, "class chain too deep");
    if (!lua_getmetatable(L, -1)) break;
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool registered = lua_isstring(L, -1) && std::strcmp(lua_tostring(L, -1), kCommonClass) != 0;
    lua_pop(L, 1);
    if (!registered) {
      lua_pop(L, 1);
      break;
    }
  }
  void* result = nullptr;
  if (found) {
    result = object;
    for (int index = lua_gettop(L) - 1; index > top && result; --index) {
      const Converter downcast = ConverterAt(L, index, ".downcast");
      result = downcast ? downcast(result) : nullptr;
    }
  } else {
    lua_getfield(L, top + 1, ".castfrom");
    const int converters = lua_gettop(L);
    if (lua_istable(L, converters)) {
      lua_pushvalue(L, boxClass);
      while (lua_istable(L, -1) && !result) {
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_isstring(L, -1)) {
          lua_rawget(L, converters);
          if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) result = reinterpret_cast<Converter>(lua_touserdata(L, -1))(object);
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) break;
        lua_remove(L, -2);
      }
    }
  }
  lua_settop(L, top);
  return result;
}

// Pushes a box of the runtime that holds `object` (the first box table that has one), or nothing: false.
bool PushBoxOf(lua_State* L, void* object) {
  lua_getfield(L, LUA_REGISTRYINDEX, kBoxTables);  // [list]
  const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, -1));
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_rawgeti(L, -1, i);  // [list, boxes]
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);  // [list, boxes, box or nil]
    if (void** slot = BoxSlot(L, -1); slot && *slot == object && IsBox(L, -1)) {
      lua_replace(L, -3);  // [box, boxes]
      lua_pop(L, 1);
      return true;
    }
    lua_pop(L, 2);  // [list]
  }
  lua_pop(L, 1);
  return false;
}

// Only an object the runtime knows can be cast: a box or bound table, or a light userdata giving the address
// of an object that has a live box; it is converted only to a type that its object is. Any other address (a
// timer handle, a stale pointer) gives nil.
int Cast(lua_State* L) {
  const char* type = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  lua_settop(L, 2);
  void* object = nullptr;
  if (type && lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
    void* address = lua_touserdata(L, 1);
    if (address && PushBoxOf(L, address)) lua_replace(L, 1);
  }
  if (type && (lua_istable(L, 1) || IsBox(L, 1))) {
    object = ToUsertype(L, 1, nullptr);
    if (object) {
      if (lua_istable(L, 1)) lua_getfield(L, 1, ".c_instance");
      else lua_pushvalue(L, 1);
      object = lua_getmetatable(L, -1) ? CheckedCast(L, -1, object, type) : nullptr;
      lua_settop(L, 2);
    }
  }
  if (!object) {
    lua_pushnil(L);
    return 1;
  }
  tolua_pushusertype(L, object, type);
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
