#pragma once
// The list classes: growable arrays of one element type, indexed from 0 by number (`list[i]`), with
// clear, size, push_back, new, new_local (and calling the class table) and delete. An index outside
// 0..size-1 raises the member's argument error.
#include <lua.hpp>

namespace bindings {

void RegisterIntVector(lua_State* L);
void RegisterStringVector(lua_State* L);
void RegisterStdStringVector(lua_State* L);
void RegisterDoubleVector(lua_State* L);
void RegisterJotletFileVector(lua_State* L);
void RegisterDeviceVector(lua_State* L);
void RegisterGitLogVector(lua_State* L);

}  // namespace bindings
