// The metamethods of class tables: member lookup and assignment along the class chain, operators,
// calling a class table, and collection of boxes. Plain C-style code: errors may unwind it.
#include "script/BindingInternal.h"
#include "script/BindingRuntime.h"

namespace tolua::internal {
namespace {

// Replaces the class table on top of the stack with its parent (nil at the end of the chain).
void StepUp(lua_State* L) {
  if (!lua_getmetatable(L, -1)) lua_pushnil(L);
  lua_remove(L, -2);
}

// Pushes the first function under `field` in the class chain of the box at index 1; false when none.
bool FindInChain(lua_State* L, const char* field) {
  if (!lua_getmetatable(L, 1)) return false;
  while (lua_istable(L, -1)) {
    lua_pushstring(L, field);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_remove(L, -2);
      return true;
    }
    lua_pop(L, 1);
    StepUp(L);
  }
  lua_pop(L, 1);
  return false;
}

// Pushes the peer table of the box at `index`, creating and attaching it when asked.
bool PushPeer(lua_State* L, int index, bool create) {
  if (lua_getuservalue(L, index) == LUA_TTABLE) return true;
  lua_pop(L, 1);
  if (!create) return false;
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setuservalue(L, index);
  return true;
}

// obj[key] for a box: its peer table first, then the class chain.
int IndexObject(lua_State* L) {
  if (PushPeer(L, 1, false)) {
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 2);
  }
  const bool numeric = lua_type(L, 2) == LUA_TNUMBER;
  lua_getmetatable(L, 1);
  while (lua_istable(L, -1)) {
    const int classTable = lua_gettop(L);
    if (numeric) {
      lua_pushliteral(L, ".geti");
      lua_rawget(L, classTable);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
      }
      lua_pop(L, 1);
    } else {
      lua_pushvalue(L, 2);
      lua_rawget(L, classTable);
      if (!lua_isnil(L, -1)) return 1;
      lua_pop(L, 1);
      lua_pushliteral(L, ".get");
      lua_rawget(L, classTable);
      if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_iscfunction(L, -1)) {
          lua_pushvalue(L, 1);
          lua_pushvalue(L, 2);
          lua_call(L, 2, 1);
          return 1;
        }
        if (lua_istable(L, -1)) {
          // An array variable: a proxy whose ".self" is the object, kept in the peer table.
          const int arrayClass = lua_gettop(L);
          lua_newtable(L);
          lua_pushliteral(L, ".self");
          void** slot = BoxSlot(L, 1);
          lua_pushlightuserdata(L, slot ? *slot : nullptr);
          lua_rawset(L, -3);
          lua_pushvalue(L, arrayClass);
          lua_setmetatable(L, -2);
          PushPeer(L, 1, true);
          lua_pushvalue(L, 2);
          lua_pushvalue(L, -3);
          lua_rawset(L, -3);
          lua_pop(L, 1);
          return 1;
        }
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
    StepUp(L);
  }
  lua_pushnil(L);
  return 1;
}

// table[key] for a class table: only its own static variables.
int IndexClass(lua_State* L) {
  lua_pushliteral(L, ".get");
  lua_rawget(L, 1);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_iscfunction(L, -1)) {
      lua_call(L, 0, 1);
      return 1;
    }
    if (lua_istable(L, -1)) return 1;
  }
  lua_pushnil(L);
  return 1;
}

int IndexEvent(lua_State* L) {
  switch (lua_type(L, 1)) {
    case LUA_TUSERDATA: return IndexObject(L);
    case LUA_TTABLE: return IndexClass(L);
    default: lua_pushnil(L); return 1;
  }
}

// Calls the host setter for the key (index 2) in the ".set" table of `classTable` with the object or table
// (index 1) and the value (index 3); false, with the stack as found, when there is none.
bool CallSetter(lua_State* L, int classTable) {
  lua_pushliteral(L, ".set");
  lua_rawget(L, classTable);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_iscfunction(L, -1)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      lua_pop(L, 1);
      return true;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return false;
}

int NewIndexObject(lua_State* L) {
  if (lua_type(L, 2) == LUA_TNUMBER) {
    if (lua_getmetatable(L, 1)) {
      lua_pushliteral(L, ".seti");
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_call(L, 3, 0);
        return 0;
      }
      lua_pop(L, 2);
    }
  } else if (lua_getmetatable(L, 1)) {
    while (lua_istable(L, -1)) {
      if (CallSetter(L, lua_gettop(L))) return 0;
      StepUp(L);
    }
    lua_pop(L, 1);
  }
  // No setter: the value becomes a field of this object alone.
  PushPeer(L, 1, true);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_rawset(L, -3);
  return 0;
}

// A write to a class table goes to its own static setter, else into the table itself.
int NewIndexClass(lua_State* L) {
  if (CallSetter(L, 1)) return 0;
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int NewIndexEvent(lua_State* L) {
  switch (lua_type(L, 1)) {
    case LUA_TUSERDATA: return NewIndexObject(L);
    case LUA_TTABLE: return NewIndexClass(L);
    default: return 0;
  }
}

int Operator(lua_State* L, const char* field) {
  if (lua_type(L, 1) == LUA_TUSERDATA && FindInChain(L, field)) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return 1;
  }
  lua_pushliteral(L, "Attempt to perform operation on an invalid operand");
  return lua_error(L);
}

int AddEvent(lua_State* L) { return Operator(L, ".add"); }
int SubEvent(lua_State* L) { return Operator(L, ".sub"); }
int MulEvent(lua_State* L) { return Operator(L, ".mul"); }
int DivEvent(lua_State* L) { return Operator(L, ".div"); }
int LtEvent(lua_State* L) { return Operator(L, ".lt"); }
int LeEvent(lua_State* L) { return Operator(L, ".le"); }

int EqEvent(lua_State* L) {
  if (lua_type(L, 1) == LUA_TUSERDATA && FindInChain(L, ".eq")) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  return 1;
}

int CallEvent(lua_State* L) {
  if (lua_istable(L, 1)) {
    lua_pushliteral(L, ".call");
    lua_rawget(L, 1);
    if (lua_isfunction(L, -1)) {
      lua_insert(L, 1);
      lua_call(L, lua_gettop(L) - 1, 1);
      return 1;
    }
  }
  lua_pushliteral(L, "Attempt to call a non-callable object.");
  return lua_error(L);
}

}  // namespace

void InstallClassEvents(lua_State* L, int index) {
  static const luaL_Reg kEvents[] = {
      {"__index", IndexEvent}, {"__newindex", NewIndexEvent}, {"__add", AddEvent}, {"__sub", SubEvent},
      {"__mul", MulEvent},     {"__div", DivEvent},           {"__lt", LtEvent},   {"__le", LeEvent},
      {"__eq", EqEvent},       {"__call", CallEvent},         {nullptr, nullptr}};
  index = lua_absindex(L, index);
  for (const luaL_Reg* event = kEvents; event->name; ++event) {
    lua_pushstring(L, event->name);
    lua_pushcfunction(L, event->func);
    lua_rawset(L, index);
  }
  lua_pushliteral(L, "__gc");
  lua_getfield(L, LUA_REGISTRYINDEX, kCollectEvent);
  lua_rawset(L, index);
}

// Deletes an object that Lua owns once its box is collected, through the collector of the class under which
// ownership was taken. Lua clears weak entries before finalizers run, so the object may have been pushed
// again in between: when a newer box holds it, that box inherits the ownership and nothing is deleted now.
int CollectEvent(lua_State* L) {
  void** slot = BoxSlot(L, 1);
  if (!slot || !*slot || !lua_getmetatable(L, 1)) return 0;
  void* object = *slot;
  const int classTable = lua_gettop(L);
  PushBoxTable(L, classTable);
  lua_pushlightuserdata(L, object);
  lua_rawget(L, -2);
  if (lua_type(L, -1) == LUA_TUSERDATA && !lua_rawequal(L, -1, 1)) return 0;
  lua_settop(L, classTable);

  lua_pushlightuserdata(L, object);
  lua_rawget(L, lua_upvalueindex(1));
  const int owner = lua_gettop(L);
  if (!lua_istable(L, owner)) return 0;
  // The box may have been specialised since ownership was taken, or (made again in the window above) show
  // the object as one of its bases; a box of another family sees a different object.
  bool owned = lua_rawequal(L, owner, classTable) != 0;
  if (!owned) {
    lua_pushvalue(L, owner);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, classTable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* ownerType = lua_tostring(L, -2);
    const char* boxType = lua_tostring(L, -1);
    owned = ownerType && boxType && (ClassIsA(L, classTable, ownerType) || ClassIsA(L, owner, boxType));
    lua_pop(L, 2);
  }
  if (!owned) return 0;
  lua_pushlightuserdata(L, object);
  lua_pushnil(L);
  lua_rawset(L, lua_upvalueindex(1));
  lua_pushliteral(L, ".collector");
  lua_rawget(L, owner);
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
  }
  *slot = nullptr;
  return 0;
}

}  // namespace tolua::internal
