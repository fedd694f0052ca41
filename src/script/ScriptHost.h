#pragma once
// Everything scripts see of the host besides Lua's standard libraries.
#include <lua.hpp>

namespace script {

// Opens, in order: the native modules the bindings come after, the bound classes, the remaining native
// modules and LuaFileSystem (the global `lfs`). Lua errors propagate: call it protected.
void OpenHostLibraries(lua_State* L);

// Opens the binding runtime and registers every bound class in the global table.
void OpenBindings(lua_State* L);

}  // namespace script
