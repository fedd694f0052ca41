#pragma once
// Everything scripts see of the host besides Lua's standard libraries: the native modules and the bound
// classes, opened from one table in the order of the start sequence (as Lua's own linit.c does).
#include <lua.hpp>

#include <span>

namespace bindings {

// One entry of the start sequence. `open` is called with `name` as its argument; a non-nil result is
// published as the global `name` and as package.loaded[name] (an entry that registers into existing
// tables returns nothing).
struct NativeModule {
  const char* name;
  lua_CFunction open;
};

// The start sequence, in opening order: the native modules the bindings come after, the binding runtime
// with every bound class, the remaining native modules, and LuaFileSystem (the global `lfs`).
std::span<const NativeModule> NativeModules();

// Opens every entry of NativeModules() in order. A lua_CFunction with no results, so that the script
// service can run it protected: Lua errors propagate.
int OpenHostLibraries(lua_State* L);

// The start-sequence entry of the bindings: opens the binding runtime and registers every bound class in
// the global table.
int OpenBindings(lua_State* L);

}  // namespace bindings
