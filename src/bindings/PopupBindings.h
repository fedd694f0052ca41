#pragma once
// The program's popup windows for scripts: the menu, the rename box and the code window.
#include <lua.hpp>

namespace bindings {

void RegisterMenuWindow(lua_State* L);
void RegisterRenameWindow(lua_State* L);
void RegisterCodeWindow(lua_State* L);

}  // namespace bindings
