#pragma once
// The native modules in the order the script host opens them: the first group before the bound
// classes, the second after them (then LuaFileSystem). Each opens as a global table of its name.
#include <lua.hpp>

namespace modules {

struct NativeModule {
  const char* name;
  lua_CFunction open;
};

extern const NativeModule kModulesBeforeBindings[5];  // json, log, timer, sha256, system
extern const NativeModule kModulesAfterBindings[2];   // http, base64

// Opens each module of the list as a global table (luaL_requiref). Lua errors propagate.
template <size_t N>
void OpenModules(lua_State* L, const NativeModule (&list)[N]) {
  for (const NativeModule& module : list) {
    luaL_requiref(L, module.name, module.open, 1);
    lua_pop(L, 1);
  }
}

}  // namespace modules
