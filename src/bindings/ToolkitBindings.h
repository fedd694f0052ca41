#pragma once
// Script classes of the toolkit's windows, geometry records and event records.
#include <lua.hpp>

namespace bindings {

void RegisterWindow(lua_State* L);
void RegisterWindowImplBase(lua_State* L);
void RegisterScreenPoint(lua_State* L);
void RegisterUiRect(lua_State* L);
void RegisterPoint(lua_State* L);
void RegisterEventArgs(lua_State* L);
void RegisterFocusEvent(lua_State* L);
void RegisterMouseEvent(lua_State* L);
void RegisterMessageEvent(lua_State* L);

}  // namespace bindings
