#pragma once
// The rich-text editor for scripts.
#include <lua.hpp>

namespace bindings {

void RegisterTextEdit(lua_State* L);

}  // namespace bindings
