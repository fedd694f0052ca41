/*
 * Turns failure codes from bound bodies into Lua errors or overload fallbacks, and stores
 * closures, accessors and cast converters in the table on the stack top. Each registration helper
 * leaves the stack as it found it.
 */
#include "script/BindingDetail.h"

#include <cstdio>
#include <cstring>

#include "common/Log.h"

namespace script::detail {

// Runs after the failed body has returned, so raising here unwinds no C++ object.
int Fail(lua_State* L, int code, const tolua::Error* error) {
  const char* name = lua_tostring(L, lua_upvalueindex(1));
  switch (code) {
    case kNoMatch:
      // On a mismatch, an earlier overload under the same key is called with every argument, self
      // included, and all its results become this call's results.
      if (lua_isfunction(L, lua_upvalueindex(2))) {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
      }
      // Formatted off the stack: the error names the type of what is at the failing index.
      char message[256];
      std::snprintf(message, sizeof message, "#ferror in function '%s'.", name);
      tolua::RaiseError(L, message, error);
    case kBadSelf:
      // Index reads and writes are named as the operators they stand for.
      if (std::strcmp(name, ".geti") == 0) name = "operator[]";
      else if (std::strcmp(name, ".seti") == 0) name = "operator&[]";
      lua_pushfstring(L, "invalid 'self' in function '%s'", name);
      break;
    case kBadValue:
      tolua::RaiseError(L, "#vinvalid type in variable assignment.", error);
    case kBadVariableSelf:
      lua_pushfstring(L, "invalid 'self' in accessing variable '%s'", name);
      break;
    default:
      // Reached for kRaiseTop: the exception message that PushCurrentException left on the top is
      // wrapped with the member name.
      lua_pushfstring(L, "error in function '%s': %s", name, lua_tostring(L, -1));
      break;
  }
  return lua_error(L);
}

int PushCurrentException(lua_State* L) noexcept {
  try {
    // Rethrows the exception in flight, so this works only inside a catch block; a std::exception
    // gives its what() text.
    throw;
  } catch (const std::exception& exception) {
    lua_pushstring(L, exception.what());
  } catch (...) {
    lua_pushliteral(L, "unknown exception");
  }
  return kRaiseTop;
}

void RegisterClosure(lua_State* L, const char* key, const char* errorName, lua_CFunction fn) {
  lua_pushstring(L, key);
  lua_pushstring(L, errorName);
  lua_pushstring(L, key);
  // The table sits at -4 under key, errorName and key. The raw read replaces the last key with the
  // previous function under that key, or nil when there is none, so upvalue 2 is always a function
  // or nil.
  lua_rawget(L, -4);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  lua_pushcclosure(L, fn, 2);
  lua_rawset(L, -3);
}

namespace {

// Pushes current table[field], creating it as an empty table.
void PushSubtable(lua_State* L, const char* field) {
  lua_pushstring(L, field);
  lua_rawget(L, -2);
  // Either way the parent stays below the subtable, so callers pop once.
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushstring(L, field);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
}

void SetAccessor(lua_State* L, const char* field, const char* name, lua_CFunction fn) {
  PushSubtable(L, field);
  lua_pushstring(L, name);
  lua_pushstring(L, name);
  // Upvalue 2 is nil, so an accessor never chains to an earlier one, and registering the name
  // again replaces it.
  lua_pushnil(L);
  lua_pushcclosure(L, fn, 2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

}  // namespace

void RegisterVariable(lua_State* L, const char* name, lua_CFunction getter, lua_CFunction setter) {
  SetAccessor(L, ".get", name, getter);
  if (setter) SetAccessor(L, ".set", name, setter);
}

void RegisterDowncast(lua_State* L, void* (*converter)(void*)) {
  lua_pushliteral(L, ".downcast");
  lua_pushlightuserdata(L, reinterpret_cast<void*>(converter));
  lua_rawset(L, -3);
}

void RegisterCastFrom(lua_State* L, const char* from, void* (*converter)(void*)) {
  PushSubtable(L, ".castfrom");
  lua_pushstring(L, from);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(converter));
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void AdoptCopy(lua_State* L, const char* type) {
  // This only logs: the copy stays pushed either way.
  if (!tolua::RegisterGc(L, -1)) LOG_ERROR("%s has no collector: a copy handed to scripts is never freed", type);
}

}  // namespace script::detail
