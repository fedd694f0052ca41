/*
 * Keeps the host's event loop as a light userdata under one fixed registry key; GetEventLoop reads
 * it back, null when none was stored.
 */
#include "script/EventLoop.h"

namespace script {
namespace {

constexpr char kEventLoopKey[] = "quorvel.event_loop";

}  // namespace

void SetEventLoop(lua_State* L, uv_loop_s* loop) {
  lua_pushlightuserdata(L, loop);
  lua_setfield(L, LUA_REGISTRYINDEX, kEventLoopKey);
}

uv_loop_s* GetEventLoop(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kEventLoopKey);
  auto* loop = static_cast<uv_loop_s*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return loop;
}

}  // namespace script
