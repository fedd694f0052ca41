#pragma once
// The script host's private event loop, kept in the state's registry for the native modules that arm
// handles on it (timers, completions of HTTP requests). The loop runs on the UI thread.
#include <lua.hpp>

struct uv_loop_s;

namespace script {

void SetEventLoop(lua_State* L, uv_loop_s* loop);
// Null when the host has set none.
uv_loop_s* GetEventLoop(lua_State* L);

}  // namespace script
