#include "services/ScriptService.h"

#include <uv.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "common/FatalExit.h"
#include "common/Log.h"
#include "interf/Sandbox.h"
#include "router/IRouter.h"
#include "script/Binding.h"
#include "script/BindingRuntime.h"
#include "script/EventLoop.h"
#include "script/FunctionRefs.h"
#include "script/LuaCall.h"
#include "script/ScriptInterrupt.h"
#include "script/ServiceTypes.h"
#include "thread/NoteThread.h"
#include "thread/ThreadCheck.h"
#include "thread/UiActivity.h"

namespace service {
namespace {

constexpr char kEntryScript[] = "resources/scripts/main/entry.lua";
// Modules are found after Lua's own locations under "resources/scripts/"; native modules are not loaded.
constexpr char kSearchPathChunk[] =
    "package.path = package.path .. ';resources/scripts/?.lua;' package.cpath = ''";

// Calls table.function(table, options); arguments: table name, function name, options.
int CallTableFunction(lua_State* L) {
  lua_getglobal(L, lua_tostring(L, 1));  // [name, function, options, table]
  lua_getfield(L, -1, lua_tostring(L, 2));  // [..., table, function]
  lua_pushvalue(L, -2);
  lua_pushvalue(L, 3);  // [..., table, function, table, options]
  lua_call(L, 2, 0);
  return 0;
}

// An error outside any protected call cannot be recovered from.
int OnPanic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  LOG_ERROR("lua panic: %s", message ? message : "(error object is not a string)");
  ExitFatal();
}

// The standard libraries, the function-reference tables and the host libraries (the opener in upvalue 1,
// when it is a function); run protected.
int OpenState(lua_State* L) {
  luaL_openlibs(L);
  for (const char* table : {"toluafix_refid_ptr_mapping", "toluafix_refid_type_mapping", script::kFunctionRefs}) {
    lua_pushstring(L, table);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  if (lua_isfunction(L, lua_upvalueindex(1))) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 0);
  }
  return 0;
}

}  // namespace

ScriptService::ScriptService(interf::Sandbox* sandbox, router::IRouter* router, double tickRate,
                             HostOpener openHost)
    : sandbox_(sandbox), router_(router), tickRate_(tickRate), openHost_(openHost) {}

ScriptService::~ScriptService() { Close(); }

void ScriptService::Close() {
  tick_.reset();
  if (state_) {
    script::StopWatchingForInterrupt(state_);
    lua_close(std::exchange(state_, nullptr));
  }
  if (loop_) {
    uv_run(loop_, UV_RUN_NOWAIT);  // finishes closing the handles the state's modules had open
    uv_loop_close(loop_);
    delete std::exchange(loop_, nullptr);
  }
}

bool ScriptService::Start() {
  QUORVEL_ASSERT_UI_THREAD();
  LOG_DEBUG("script service start...");
  loop_ = new uv_loop_t;
  if (const int status = uv_loop_init(loop_); status != 0) {
    LOG_ERROR("script event loop init failed: %s", uv_strerror(status));
    delete loop_;
    loop_ = nullptr;
    return false;
  }
  state_ = luaL_newstate();
  if (!state_) {
    LOG_ERROR("lua state create failed");
    return false;
  }
  lua_State* L = state_;
  lua_atpanic(L, OnPanic);
  script::SetEventLoop(L, loop_);
  std::string error;
  if (openHost_) lua_pushcfunction(L, openHost_);
  else lua_pushnil(L);
  lua_pushcclosure(L, OpenState, 1);
  if (!script::Call(L, 0, &error)) {
    LOG_ERROR("lua state open error:%s", error.c_str());
    return false;
  }
  // So that the program's exit can stop a script that does not return.
  if (!script::WatchForInterrupt(L)) {
    LOG_ERROR("lua state open error:cannot watch the state for interrupts");
    return false;
  }
  CheckState();
  if (!script::DoText(L, kSearchPathChunk, &error)) {
    LOG_ERROR("lua add path error:%s", error.c_str());
    return false;
  }
  CheckState();
  if (!script::DoTextFile(L, kEntryScript, &error)) {
    LOG_ERROR("load entry.lua error:%s", error.c_str());
    return false;
  }
  CheckState();
  if (!script::GetGlobal(L, "OnScriptServiceInit", &error)) {
    LOG_ERROR("[ScriptExtention] load script error:%s", error.c_str());
    return false;
  }
  if (!lua_isfunction(L, -1)) {
    LOG_ERROR("[ScriptExtention] activate not exist, lua_type %d", lua_type(L, -1));
    lua_pop(L, 1);
    return false;
  }
  script::Push(L, sandbox_ ? sandbox_->GetContext() : nullptr);
  script::Push<IScriptService>(L, this);
  const thread::UiActivity activity("the script function OnScriptServiceInit");
  if (!script::Call(L, 2, &error)) {
    LOG_ERROR("[ScriptExtention] load script error:%s", error.c_str());
    return false;
  }
  LOG_DEBUG("script service started");
  CheckState();
  FireTick();
  return true;
}

void ScriptService::Stop() {
  QUORVEL_ASSERT_UI_THREAD();
  if (!state_) return;
  lua_State* L = state_;
  std::string error;
  if (!script::GetGlobal(L, "OnScriptServiceDestroy", &error)) {
    LOG_ERROR("script service stop error:%s", error.c_str());
    return;
  }
  if (!lua_isfunction(L, -1)) {
    LOG_ERROR("script service stop error lua_type %d", lua_type(L, -1));
    lua_pop(L, 1);
    return;
  }
  const thread::UiActivity activity("the script function OnScriptServiceDestroy");
  if (!script::Call(L, 0, &error)) LOG_ERROR("script service stop error:%s", error.c_str());
}

void ScriptService::Exit(std::string reason) {
  LOG_ERROR("%s", reason.c_str());
  ExitFatal();
}

void ScriptService::OnRouteMessage(std::string topic, nlohmann::json value) {
  QUORVEL_ASSERT_UI_THREAD();
  if (!state_) return;
  lua_State* L = state_;
  std::string error;
  if (!script::GetGlobal(L, "OnRouterMessage", &error)) {
    LOG_ERROR("script on route message error:%s", error.c_str());
    return;
  }
  if (!lua_isfunction(L, -1)) {
    LOG_ERROR("script on route message error lua_type %d", lua_type(L, -1));
    lua_pop(L, 1);
    return;
  }
  // Text that is not UTF-8 cannot be written as JSON: its bad bytes become U+FFFD.
  const std::string payload = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  lua_pushlstring(L, topic.data(), topic.size());
  lua_pushlstring(L, payload.data(), payload.size());
  if (!script::Call(L, 2, &error)) LOG_ERROR("script on route message error:%s", error.c_str());
}

router::IRouter* ScriptService::GetRouter() { return router_; }

void ScriptService::RegisterRouter(std::string topic) {
  if (router::IRouter* router = GetRouter()) router->Register(std::move(topic), this);
}

void ScriptService::SetActiveEnvironment(std::string name) {
  QUORVEL_ASSERT_UI_THREAD();
  // The name is written into Lua source, so only an identifier may pass.
  if (!name.empty() && !script::IsLuaIdentifier(name)) {
    LOG_ERROR("script environment name is not a Lua identifier: %s", name.c_str());
    return;
  }
  activeEnvironment_ = std::move(name);
  const std::string& n = activeEnvironment_;
  std::string chunk = n.empty() ? std::string("setmetatable(_G, {__index = nil});")
                                : "if " + n + " == nil then " + n + " = {} end setmetatable(_G, {__index = " + n +
                                      ", __newindex = " + n + "});";
  DoString(chunk);
}

std::string ScriptService::GetActiveEnvironment() const { return activeEnvironment_; }

void ScriptService::DoString(std::string& chunk) {
  QUORVEL_ASSERT_UI_THREAD();
  if (!state_) return;
  std::string error;
  if (!script::DoText(state_, chunk, &error)) LOG_ERROR("script error:%s", error.c_str());
}

void ScriptService::DoFile(std::string path) {
  QUORVEL_ASSERT_UI_THREAD();
  if (!state_) return;
  std::string error;
  if (!script::DoTextFile(state_, path.c_str(), &error)) LOG_ERROR("dofile error:%s", error.c_str());
}

lua_State* ScriptService::GetState() {
  QUORVEL_ASSERT_UI_THREAD();
  CheckState();
  return state_;
}

void ScriptService::CheckState() {
  if (state_ && lua_gettop(state_) >= 11) LOG_ERROR("state stack error top %d", lua_gettop(state_));
}

void ScriptService::Tick() {
  if (!loop_) return;
  if (!uv_loop_alive(loop_)) return;  // a pass would poll the kernel for nothing
  const script::HostCallScope scope;  // its callbacks run scripts, which the exit may have to interrupt
  uv_run(loop_, UV_RUN_NOWAIT);
}

int ScriptService::RefScriptFunction(int index) {
  QUORVEL_ASSERT_UI_THREAD();
  return state_ ? script::RefScriptFunction(state_, index) : 0;
}

void ScriptService::PushScriptFunction(int id) {
  QUORVEL_ASSERT_UI_THREAD();
  if (state_) script::PushScriptFunction(state_, id);
}

bool ScriptService::CallWindowScript(const WindowScriptCall& call, std::string* error) {
  lua_State* L = GetState();
  if (!L) return true;
  const int top = lua_gettop(L);
  CheckState();
  const std::string previous = GetActiveEnvironment();
  SetActiveEnvironment(call.table);
  CheckState();
  if (!call.file.empty()) DoFile(call.file);
  tolua_pushusertype(L, call.window, call.windowClass);
  lua_setglobal(L, "this");
  lua_pushcfunction(L, &CallTableFunction);
  lua_pushstring(L, call.table.c_str());
  lua_pushstring(L, call.function);
  lua_pushlstring(L, call.options.data(), call.options.size());
  const bool called = script::HostPCall(L, 3, 0) == LUA_OK;
  if (!called && error) {
    const char* text = lua_tostring(L, -1);
    *error = text ? text : "";
  }
  lua_settop(L, top);
  SetActiveEnvironment(previous);
  CheckState();
  return called;
}

void ScriptService::FireTick() {
  if (tick_) return;
  const thread::Location from("service::ScriptService::FireTick");
  if (!thread::NoteThread::CurrentlyOn(thread::NoteThread::UI)) {
    thread::NoteThread::PostTask(thread::NoteThread::UI, from, [this] { FireTick(); });
    return;
  }
  // One timer for every tick: a post per tick costs more than the tick itself when the loop is idle.
  const double milliseconds = std::trunc(1000.0 / tickRate_);
  if (!(milliseconds >= 0 && milliseconds <= 86400000.0)) return;  // a tick rate of 0 (or less): no tick
  // It sleeps while the event loop has nothing to do: waking 100 times a second costs more than all the rest
  // of an idle program. Only scripts arm handles, and the UI loop looks again before it waits.
  tick_ = std::make_unique<thread::RepeatingUiTask>(
      from, [this] { Tick(); }, std::chrono::milliseconds(static_cast<int64_t>(milliseconds)),
      [this] { return uv_loop_alive(loop_) != 0; });
  if (!tick_->started()) tick_.reset();
}

}  // namespace service
