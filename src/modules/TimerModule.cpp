/*
 * Implements the Lua `timer` module on the host's libuv loop. Each Lua state gets one Timers
 * block, kept as registry userdata under kTimersKey, which maps increasing ids to heap Timer
 * records. Start creates and arms a timer, and OnTimer calls its function on the main thread.
 * Finish, or the userdata's __gc, closes a handle, and the record is freed in libuv's close
 * callback. Scripts only ever hold the id, as light userdata.
 */
#include "modules/TimerModule.h"

#include <uv.h>

#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "common/Log.h"
#include "script/EventLoop.h"
#include "script/LuaCall.h"

namespace modules {
namespace {

constexpr char kTimersKey[] = "quorvel.timers";

struct Timers;

// The libuv handle is the first member, so a handle pointer and the Timer pointer convert into
// each other.
struct Timer {
  uv_timer_t handle;
  Timers* owner;
  uintptr_t id;
  int function;  // registry reference, LUA_NOREF when none
};

// The live timers of one state, kept in a registry userdata whose collection closes them.
struct Timers {
  uv_loop_t* loop;
  lua_State* main;
  uintptr_t lastId;
  // The map is held by pointer because the userdata block gets no constructor or destructor. It is
  // null once CloseTimers has run; after that start raises and stop does nothing.
  std::unordered_map<uintptr_t, Timer*>* live;
};

void FreeTimer(uv_handle_t* handle) { delete reinterpret_cast<Timer*>(handle); }

// Ends the timer: disarmed, forgotten, its function released, its block freed once libuv lets go.
void Finish(Timer* timer, bool releaseFunction) {
  Timers* timers = timer->owner;
  // Erasing first means a later stop with the same id finds nothing.
  timers->live->erase(timer->id);
  if (releaseFunction) luaL_unref(timers->main, LUA_REGISTRYINDEX, timer->function);
  uv_close(reinterpret_cast<uv_handle_t*>(&timer->handle), FreeTimer);
}

void OnTimer(uv_timer_t* handle) {
  Timer* timer = reinterpret_cast<Timer*>(handle);
  Timers* timers = timer->owner;
  lua_State* L = timers->main;
  const uintptr_t id = timer->id;
  const int top = lua_gettop(L);
  // The function is pushed before a one-shot timer is finished, so its reference can be released
  // while the call below still has it.
  lua_rawgeti(L, LUA_REGISTRYINDEX, timer->function);
  if (uv_timer_get_repeat(handle) == 0) Finish(timer, true);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return;
  }
  lua_pushinteger(L, static_cast<lua_Integer>(uv_now(timers->loop)));
  lua_pushlightuserdata(L, reinterpret_cast<void*>(id));
  std::string error;
  if (!script::Call(L, 2, &error)) LOG_ERROR("timer callback error:%s", error.c_str());
  lua_settop(L, top);
}

int CloseTimers(lua_State* L) {
  auto* timers = static_cast<Timers*>(lua_touserdata(L, 1));
  if (!timers->live) return 0;
  // Iterates a copy because Finish erases from the live map.
  auto live = *timers->live;
  for (auto& [id, timer] : live) Finish(timer, false);
  delete timers->live;
  timers->live = nullptr;
  return 0;
}

Timers* GetTimers(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kTimersKey);
  auto* timers = static_cast<Timers*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return timers;
}

uint64_t Milliseconds(lua_State* L, int index) {
  const double value = std::trunc(luaL_checknumber(L, index));
  // The value is truncated; zero, negatives and NaN give 0, and values are capped at 1e15, so 2.9
  // gives 2.
  if (!(value > 0)) return 0;
  return value >= 1e15 ? static_cast<uint64_t>(1e15) : static_cast<uint64_t>(value);
}

int Start(lua_State* L) {
  const uint64_t timeout = Milliseconds(L, 1);
  const uint64_t repeat = Milliseconds(L, 2);
  Timers* timers = GetTimers(L);
  if (!timers || !timers->live) return luaL_error(L, "timer.start: the host has no event loop");
  // Leaves the callback on top so luaL_ref pops it; with a non-function, the timer fires but calls
  // nothing.
  lua_settop(L, 3);
  const int function = lua_isfunction(L, 3) ? luaL_ref(L, LUA_REGISTRYINDEX) : LUA_NOREF;
  auto* timer = new Timer{};
  timer->owner = timers;
  // Ids count up from 1 within each state.
  timer->id = ++timers->lastId;
  timer->function = function;
  uv_timer_init(timers->loop, &timer->handle);
  // The loop's clock stands still while the host's tick sleeps: count from now, not from its last pass.
  uv_update_time(timers->loop);
  uv_timer_start(&timer->handle, OnTimer, timeout, repeat);
  timers->live->emplace(timer->id, timer);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(timer->id));
  return 1;
}

int Stop(lua_State* L) {
  if (lua_type(L, 1) != LUA_TLIGHTUSERDATA) return 0;
  Timers* timers = GetTimers(L);
  if (!timers || !timers->live) return 0;
  const auto found = timers->live->find(reinterpret_cast<uintptr_t>(lua_touserdata(L, 1)));
  if (found != timers->live->end()) Finish(found->second, true);
  return 0;
}

}  // namespace

int OpenTimer(lua_State* L) {
  uv_loop_t* loop = script::GetEventLoop(L);
  if (loop && !GetTimers(L)) {
    auto* timers = static_cast<Timers*>(lua_newuserdata(L, sizeof(Timers)));
    // Callbacks run on the main thread, even when the module is opened from a coroutine.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    *timers = Timers{loop, lua_tothread(L, -1), 0, new std::unordered_map<uintptr_t, Timer*>()};
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, CloseTimers);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kTimersKey);
  }
  static const luaL_Reg functions[] = {{"start", Start}, {"stop", Stop}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace modules
