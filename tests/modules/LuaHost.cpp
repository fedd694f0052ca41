/*
 * Hosts a Lua state for module tests with the standard libraries and a libuv loop passed to
 * script::SetEventLoop, and turns chunk results or errors into text. The loop is set up before the
 * state and closed after it. CloseState runs the loop once so handles closed along with the state
 * can finish. Eval restores the stack top on every path, and RunUntil polls a Lua expression
 * through Eval while turning the loop.
 */
#include "modules/LuaHost.h"

#include <chrono>

#include "script/EventLoop.h"

namespace moduletest {

LuaHost::LuaHost() {
  uv_loop_init(&loop_);
  L_ = luaL_newstate();
  luaL_openlibs(L_);
  script::SetEventLoop(L_, &loop_);
}

LuaHost::~LuaHost() {
  CloseState();
  uv_loop_close(&loop_);
}

void LuaHost::CloseState() {
  if (L_) lua_close(L_);
  L_ = nullptr;
  uv_run(&loop_, UV_RUN_NOWAIT);
}

void LuaHost::Open(const char* name, lua_CFunction open) {
  luaL_requiref(L_, name, open, 1);
  lua_pop(L_, 1);
}

std::string LuaHost::Eval(const std::string& chunk) {
  const int top = lua_gettop(L_);
  // The error message sits at the top of the stack after either a failed load or a failed call.
  if (luaL_loadstring(L_, chunk.c_str()) != LUA_OK || lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK) {
    std::string error = std::string("error: ") + lua_tostring(L_, -1);
    lua_settop(L_, top);
    return error;
  }
  std::string joined;
  for (int i = top + 1; i <= lua_gettop(L_); ++i) {
    if (i > top + 1) joined += "|";
    size_t length = 0;
    // luaL_tolstring honours __tostring and pushes the converted string, which is why it is
    // popped; the length also keeps embedded zero bytes.
    const char* text = luaL_tolstring(L_, i, &length);
    joined.append(text, length);
    lua_pop(L_, 1);
  }
  lua_settop(L_, top);
  return joined;
}

bool LuaHost::RunUntil(const std::string& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Eval("return " + done) != "true") {
    if (std::chrono::steady_clock::now() > end) return false;
    uv_run(&loop_, UV_RUN_NOWAIT);
    uv_sleep(1);
  }
  return true;
}

}  // namespace moduletest
