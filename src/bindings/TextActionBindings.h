#pragma once
// The toolbar's formatting actions for scripts: the interface `ITextAction` and its ten classes.
#include <lua.hpp>

namespace bindings {

void RegisterTextActionInterface(lua_State* L);
void RegisterTextActionDeleteFormat(lua_State* L);
void RegisterTextActionInsertTable(lua_State* L);
void RegisterTextActionFontColor(lua_State* L);
void RegisterTextActionFontBackgroundColor(lua_State* L);
void RegisterTextActionBold(lua_State* L);
void RegisterTextActionListItem(lua_State* L);
void RegisterTextActionItalic(lua_State* L);
void RegisterTextActionUnderline(lua_State* L);
void RegisterTextActionInsertCode(lua_State* L);
void RegisterTextActionInsertLatex(lua_State* L);

}  // namespace bindings
