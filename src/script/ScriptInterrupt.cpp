#include "script/ScriptInterrupt.h"

#include <atomic>

namespace script {
namespace {

std::atomic<lua_State*> g_watched{nullptr};
std::atomic<lua_State*> g_running{nullptr};  // the innermost coroutine resumed through our wrappers
std::atomic<int> g_hostCalls{0};
std::atomic<bool> g_armed{false};

void Hook(lua_State* L, lua_Debug*) {
  if (!g_armed.load()) {
    lua_sethook(L, nullptr, 0, 0);  // armed for an earlier interrupt that has been taken off since
    return;
  }
  luaL_where(L, 0);  // the line the script was on
  lua_pushstring(L, kInterruptedMessage);
  lua_concat(L, 2);
  lua_error(L);
}

void Arm(lua_State* L) { lua_sethook(L, Hook, LUA_MASKCOUNT, 1); }

void Disarm() {
  g_armed.store(false);
  if (lua_State* L = g_watched.load()) lua_sethook(L, nullptr, 0, 0);
}

// Runs the original resume (below its arguments on the stack) for `co` with the running coroutine known.
// A resumer whose coroutine came back while armed is hooked itself, so the error goes on up the chain.
void ResumeTracked(lua_State* L, lua_State* co, int arguments) {
  lua_State* outer = g_running.exchange(co);
  if (g_armed.load()) Arm(co);
  lua_call(L, arguments, LUA_MULTRET);
  g_running.store(outer);
  if (g_armed.load()) Arm(L);
}

int Resume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "thread expected");  // Lua's own text
  const int arguments = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  ResumeTracked(L, co, arguments);
  return lua_gettop(L);
}

// The function coroutine.wrap returns: upvalues are the coroutine and the original resume.
int WrapCall(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  const int arguments = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_rotate(L, 1, 2);
  ResumeTracked(L, co, arguments + 1);
  if (!lua_toboolean(L, 1)) {
    lua_settop(L, 2);
    if (lua_type(L, 2) == LUA_TSTRING) {  // as Lua's own wrap: the caller's position before the text
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    return lua_error(L);
  }
  return lua_gettop(L) - 1;
}

// Upvalues: the original create and resume.
int Wrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_pushcclosure(L, WrapCall, 2);
  return 1;
}

int Install(lua_State* L) {
  if (lua_getglobal(L, "coroutine") != LUA_TTABLE) return 0;
  lua_getfield(L, -1, "create");
  lua_getfield(L, -2, "resume");
  if (!lua_isfunction(L, -1) || !lua_isfunction(L, -2)) return 0;
  lua_pushvalue(L, -1);
  lua_pushcclosure(L, Resume, 1);
  lua_setfield(L, -4, "resume");
  lua_pushcclosure(L, Wrap, 2);
  lua_setfield(L, -2, "wrap");
  return 0;
}

}  // namespace

bool WatchForInterrupt(lua_State* L) {
  lua_pushcfunction(L, Install);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  g_running.store(nullptr);
  g_armed.store(false);
  g_watched.store(L);
  return true;
}

void StopWatchingForInterrupt(lua_State* L) {
  lua_State* expected = L;
  if (g_watched.compare_exchange_strong(expected, nullptr)) {
    g_armed.store(false);
    g_running.store(nullptr);
    lua_sethook(L, nullptr, 0, 0);
  }
}

bool InterruptScript() {
  lua_State* L = g_watched.load();
  if (!L || g_hostCalls.load() == 0) return false;
  g_armed.store(true);
  Arm(L);
  if (lua_State* co = g_running.load()) Arm(co);
  return true;
}

HostCallScope::HostCallScope() {
  // An interrupt armed after the last host call had ended is stale.
  if (g_hostCalls.fetch_add(1) == 0 && g_armed.load()) Disarm();
}

HostCallScope::~HostCallScope() {
  if (g_hostCalls.fetch_sub(1) == 1 && g_armed.load()) Disarm();
}

int HostPCall(lua_State* L, int arguments, int results) {
  const HostCallScope scope;
  return lua_pcall(L, arguments, results, 0);
}

}  // namespace script
