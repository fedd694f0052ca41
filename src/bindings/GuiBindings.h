#pragma once
// The program's script windows and base controls for scripts, and the drawn widgets' rectangle.
#include <lua.hpp>

namespace bindings {

void RegisterBaseControl(lua_State* L);
void RegisterBaseWindow(lua_State* L);
void RegisterBasePopupWindow(lua_State* L);
void RegisterRect(lua_State* L);
void RegisterBaseScrollbox(lua_State* L);
void RegisterToolbarIconButton(lua_State* L);

}  // namespace bindings
