#pragma once
// Stopping a script that does not return, when the program's exit asks for it.
//
// While armed, a count hook raises an error at every instruction of the watched state and of the coroutine it
// runs, so a script's pcall cannot swallow it; it stays armed until control is back in the outermost host call
// (LuaCall), then it is taken off. Nothing is hooked until an interrupt is asked for.
#include <lua.hpp>

namespace script {

// The text of the error an interrupted script raises.
inline constexpr char kInterruptedMessage[] = "interrupted: the program is ending";

// Watches `L` (one state at a time): replaces coroutine.resume and coroutine.wrap with versions that keep
// track of the running coroutine. Runs protected; false when the state could not be prepared.
bool WatchForInterrupt(lua_State* L);
// Stops watching `L`, before it is closed.
void StopWatchingForInterrupt(lua_State* L);

// Async-signal-safe, from any thread. Arms the interrupt when a host call is running a script of the watched
// state; false (nothing armed) when none is.
bool InterruptScript();

// Host code that runs scripts: while one is alive an interrupt can be armed, and the outermost one takes it
// off when it ends. HostPCall makes one; so does code that runs script callbacks in other ways (an event loop).
class HostCallScope {
 public:
  HostCallScope();
  ~HostCallScope();
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;
};

// lua_pcall for calls from the host, inside a HostCallScope.
int HostPCall(lua_State* L, int arguments, int results);

}  // namespace script
