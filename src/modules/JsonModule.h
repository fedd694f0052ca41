#pragma once
// The script module `json`: Lua values to JSON text and back.
#include <lua.hpp>

namespace modules {

// Deepest table nesting that `encode` accepts whatever "max_depth" says, and that `decode` builds.
inline constexpr int kJsonDepthLimit = 1000;

// Opens the module table with `encode` and `decode` and leaves it on the stack (for luaL_requiref).
int OpenJson(lua_State* L);

}  // namespace modules
