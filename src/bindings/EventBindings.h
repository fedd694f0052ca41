#pragma once
// Script classes of the event interfaces, the script event objects and the event records.
#include <lua.hpp>

namespace bindings {

void RegisterEvent(lua_State* L);
void RegisterScriptEvent(lua_State* L);
void RegisterKeyboardEvent(lua_State* L);
void RegisterKeyboardEventInterface(lua_State* L);
void RegisterScriptKeyboardEvent(lua_State* L);
void RegisterFocusEventInterface(lua_State* L);
void RegisterScriptFocusEvent(lua_State* L);
void RegisterMouseEventInterface(lua_State* L);
void RegisterMessageEventInterface(lua_State* L);
void RegisterScriptMouseEvent(lua_State* L);
void RegisterScriptMessageEvent(lua_State* L);
void RegisterControlEventInterface(lua_State* L);
void RegisterScriptControlEvent(lua_State* L);

}  // namespace bindings
