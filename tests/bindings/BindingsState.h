#pragma once
// The Lua state of the binding tests: standard libraries, the function reference table and the bindings.
#include <lua.hpp>

#include "bindings/HostLibraries.h"
#include "script/FunctionRefs.h"

namespace bindingtest {

// Makes the state in `L` and opens the bindings in it; answers the status of that call, whose error (if any)
// is left on the stack.
inline int NewBindingsState(lua_State*& L) {
  L = luaL_newstate();
  luaL_openlibs(L);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, script::kFunctionRefs);
  lua_pushcfunction(L, bindings::OpenBindings);
  return lua_pcall(L, 0, 0, 0);
}

}  // namespace bindingtest
