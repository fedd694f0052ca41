#pragma once
// The script module `timer`: timers on the script host's event loop (script::GetEventLoop), which the
// host runs on the UI thread. A firing timer calls its function with the loop time in milliseconds and
// the timer's handle. Handles are light userdata that only name a timer; `stop` ignores any value that
// is not the handle of a live timer. A one-shot timer is finished once it has fired.
#include <lua.hpp>

namespace modules {

// Leaves the module table on the stack. Without the host's event loop `start` raises.
int OpenTimer(lua_State* L);

}  // namespace modules
