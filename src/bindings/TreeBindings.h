#pragma once
// The program's tree views and their rows, the font preview and the list of installed font families for
// scripts.
#include <lua.hpp>

namespace bindings {

void RegisterVirtualTreeNode(lua_State* L);
void RegisterNoteTreeNode(lua_State* L);
void RegisterVirtualTreeView(lua_State* L);
void RegisterNoteTreeView(lua_State* L);
void RegisterFontOutlineView(lua_State* L);
void RegisterFontManager(lua_State* L);

}  // namespace bindings
