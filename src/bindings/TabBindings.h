#pragma once
// The program's tab strip and tabs, sense widgets, menu items and tab buttons for scripts.
#include <lua.hpp>

namespace bindings {

void RegisterProperty(lua_State* L);
void RegisterTabIconButtonOptions(lua_State* L);
void RegisterTab(lua_State* L);
void RegisterTabStrip(lua_State* L);
void RegisterSenseWidget(lua_State* L);
void RegisterMenuItem(lua_State* L);
void RegisterTabGroup(lua_State* L);
void RegisterTabButton(lua_State* L);
void RegisterTabIconButton(lua_State* L);

}  // namespace bindings
