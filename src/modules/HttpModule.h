#pragma once
// The script module `http`: `get` and `post` suspend the calling coroutine until the request has ended
// on the HTTP worker, then resume it on the script host's event loop (script::GetEventLoop) with the
// status code, the body and the client's error text.
#include <lua.hpp>

namespace modules {

// Starts the worker when it is not running (its orderly-exit step stops it) and leaves the module
// table on the stack. Without the host's event loop the calls raise.
int OpenHttp(lua_State* L);

}  // namespace modules
