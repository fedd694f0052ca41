#pragma once
// Script classes of the event interfaces, the script event objects and the event records.
#include <lua.hpp>

namespace bindings {

void RegisterEvent(lua_State* L);
void RegisterScriptEvent(lua_State* L);
void RegisterKeyboardEvent(lua_State* L);
void RegisterKeyboardEventInterface(lua_State* L);
void RegisterScriptKeyboardEvent(lua_State* L);

}  // namespace bindings
