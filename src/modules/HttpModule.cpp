/*
 * Lets a Lua coroutine make an HTTP request and wait for it without blocking the script host's
 * event loop. A call checks its arguments, builds an HttpRequest holding a registry reference to
 * the calling coroutine, hands it to the worker thread and yields. The worker sends the finished
 * request to this state's HttpInbox, whose wake-up callback on the event loop resumes each
 * coroutine with the status code, the body and the error text. The inbox is reached through a
 * userdata stored in the registry under kHttpKey, made once per Lua state by OpenHttp, whose __gc
 * closes the inbox.
 */
#include "modules/HttpModule.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/ExitHooks.h"
#include "common/Log.h"
#include "modules/HttpWorker.h"
#include "script/EventLoop.h"

namespace modules {
namespace {

constexpr char kHttpKey[] = "quorvel.http";

// The state's side of the module, kept in a registry userdata whose collection closes the inbox.
struct HttpState {
  // A heap-allocated shared pointer, since a userdata gets no C++ destructor; null before the
  // inbox exists and after CloseHttp.
  std::shared_ptr<HttpInbox>* inbox;
};

void Resume(lua_State* L, std::unique_ptr<HttpRequest> request) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, request->coroutine);
  // Releasing the reference first lets the coroutine be collected whatever happens below.
  luaL_unref(L, LUA_REGISTRYINDEX, request->coroutine);
  lua_State* co = lua_tothread(L, -1);
  // Only a coroutine still suspended in its yield can be resumed; any other status is logged and
  // the request dropped.
  const int status = co ? lua_status(co) : -1;
  if (status != LUA_YIELD) {
    LOG_AS(qlog::Severity::error, "on_lua_callback", "http error lua callback: %d", status);
    lua_pop(L, 1);
    return;
  }
  lua_settop(co, 0);
  // These three values become the results of the http.get or http.post call that yielded.
  lua_pushinteger(co, request->responseCode);
  lua_pushlstring(co, request->responseBody.data(), request->responseBody.size());
  lua_pushlstring(co, request->errorText.data(), request->errorText.size());
  // The request is freed before resuming, so its buffers are not held while the script runs; the
  // body has already been copied onto the coroutine stack.
  request.reset();
  lua_resume(co, L, 3);
  lua_settop(co, 0);  // what the coroutine returned, yielded or raised is not used
  lua_pop(L, 1);
}

int CloseHttp(lua_State* L) {
  auto* state = static_cast<HttpState*>(lua_touserdata(L, 1));
  if (state->inbox) {
    (*state->inbox)->Close();
    delete state->inbox;
    state->inbox = nullptr;
  }
  return 0;
}

HttpInbox* GetInbox(lua_State* L, std::shared_ptr<HttpInbox>* shared) {
  lua_getfield(L, LUA_REGISTRYINDEX, kHttpKey);
  auto* state = static_cast<HttpState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!state || !state->inbox) return nullptr;
  *shared = *state->inbox;
  return shared->get();
}

// Seconds of a time-out option: a whole positive number (or numeric string); 0 for anything else.
int32_t Seconds(lua_State* L, int options, const char* name) {
  lua_getfield(L, options, name);
  int isInteger = 0;
  const lua_Integer value = lua_tointegerx(L, -1, &isInteger);
  lua_pop(L, 1);
  // lua_tointegerx also accepts a float with a whole value and a numeric string: 5, 5.0 and "5"
  // give 5, while 2.5, -1, 0 or a missing field give 0, which StartTransfer replaces with its
  // default.
  return isInteger && value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

// Raises for bad arguments before anything is made: a Lua error must not skip C++ destructors.
// A text that reaches libcurl as a C string: a zero byte inside would cut it short without a word.
bool HasZeroByte(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return text && std::memchr(text, 0, length) != nullptr;
}

void CheckArguments(lua_State* L, const char* name) {
  luaL_checkstring(L, 1);
  if (HasZeroByte(L, 1)) luaL_argerror(L, 1, "the URL holds a zero byte");
  if (lua_istable(L, 2)) {
    lua_getfield(L, 2, "headers");
    if (lua_istable(L, -1)) {
      const lua_Unsigned count = lua_rawlen(L, -1);
      // The count comes from rawlen and the walk stops at the first nil, the same way Queue copies
      // the headers, so both read the same entries.
      for (lua_Unsigned i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, static_cast<lua_Integer>(i));
        if (lua_isnil(L, -1)) break;
        if (!lua_isstring(L, -1)) luaL_error(L, "http.%s: header %d is not a string", name, static_cast<int>(i));
        if (HasZeroByte(L, -1)) luaL_error(L, "http.%s: header %d holds a zero byte", name, static_cast<int>(i));
        lua_pop(L, 1);
      }
    }
    lua_getfield(L, 2, "body");
    // A number counts as a string here; Queue converts it when copying the body.
    if (!lua_isnil(L, -1) && !lua_isstring(L, -1)) {
      luaL_argerror(L, 2, lua_pushfstring(L, "field 'body': string expected, got %s", luaL_typename(L, -1)));
    }
  }
  // lua_yield in Request needs a yieldable coroutine, so a call from the main thread raises here
  // instead.
  if (!lua_isyieldable(L)) luaL_error(L, "http.%s must be called from inside a coroutine", name);
  lua_getfield(L, LUA_REGISTRYINDEX, kHttpKey);
  auto* state = static_cast<HttpState*>(lua_touserdata(L, -1));
  // Without the registry state (OpenHttp found no event loop) or after CloseHttp, no reply could
  // be delivered, so the call raises.
  if (!state || !state->inbox) luaL_error(L, "http.%s: the host has no event loop", name);
  // Drops what was pushed above and pads to two slots, so Queue finds the URL at 1 and the options
  // table or nil at 2.
  lua_settop(L, 2);
}

void Queue(lua_State* L, HttpRequest::Method method) {
  // CheckArguments has already validated every value read below, so bad input cannot raise while
  // this request is owned only by a C++ pointer.
  auto request = std::make_unique<HttpRequest>();
  request->method = method;
  request->url = lua_tostring(L, 1);
  if (lua_istable(L, 2)) {
    lua_getfield(L, 2, "headers");
    if (lua_istable(L, -1)) {
      const lua_Unsigned count = lua_rawlen(L, -1);
      for (lua_Unsigned i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, static_cast<lua_Integer>(i));
        if (lua_isnil(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        request->headers.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
    request->timeout = Seconds(L, 2, "timeout");
    request->connectTimeout = Seconds(L, 2, "connect_timeout");
    lua_getfield(L, 2, "body");
    size_t length = 0;
    if (const char* body = lua_tolstring(L, -1, &length)) request->body.assign(body, length);
    lua_pop(L, 1);
  }
  std::shared_ptr<HttpInbox> inbox;
  // CheckArguments made sure the registry state and its inbox exist, so inbox is set here.
  GetInbox(L, &inbox);
  request->inbox = inbox;
  lua_pushthread(L);
  request->coroutine = luaL_ref(L, LUA_REGISTRYINDEX);  // keeps the coroutine alive while it waits
  // Counted before submission so the inbox's wake handle keeps the event loop running until the
  // reply has been taken.
  inbox->Expect();
  // Submit leaves the request with the caller when it fails; delivering it locally still resumes
  // the coroutine on a later loop turn, with status 0 and this error text.
  if (!http_worker::Submit(request)) {
    request->errorText = "the HTTP worker is not running";
    inbox->Deliver(std::move(request));
  }
}

int Request(lua_State* L, HttpRequest::Method method, const char* name) {
  CheckArguments(L, name);
  Queue(L, method);
  // The values Resume later passes to lua_resume become the results of this call.
  return lua_yield(L, 0);
}

int Get(lua_State* L) { return Request(L, HttpRequest::kGet, "get"); }
int Post(lua_State* L) { return Request(L, HttpRequest::kPost, "post"); }

}  // namespace

int OpenHttp(lua_State* L) {
  static const luaL_Reg functions[] = {{"get", Get}, {"post", Post}, {nullptr, nullptr}};
  uv_loop_t* loop = script::GetEventLoop(L);
  if (!loop) {
    // The functions are still registered, but with no registry state each call raises in
    // CheckArguments.
    luaL_newlib(L, functions);
    return 1;
  }
  // The worker is process-wide and shared by every Lua state. The CA file is read from the
  // environment only when starting it, and applies to requests submitted afterwards.
  if (!http_worker::Running()) {
    if (const char* caFile = std::getenv("QUORVEL_HTTP_CA_FILE"); caFile && *caFile) http_worker::SetCaFile(caFile);
    if (http_worker::Start()) {
      AddOrderlyExitHook("stop the HTTP worker", [] { http_worker::Stop(); });
    } else {
      std::printf("[luaopen_http]init http service failed.\n");
    }
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kHttpKey);
  // A state that already opened the module keeps its inbox; opening it again only builds a new
  // table.
  const bool open = lua_touserdata(L, -1) != nullptr;
  lua_pop(L, 1);
  if (!open) {
    auto* state = static_cast<HttpState*>(lua_newuserdata(L, sizeof(HttpState)));
    // Null until the inbox is made, so the __gc set just below never deletes an unset pointer.
    state->inbox = nullptr;
    lua_newtable(L);
    lua_pushcfunction(L, CloseHttp);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    // The callback runs from the event loop outside any coroutine, so it captures the main thread
    // to reach the registry and to act as the resumer.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    state->inbox = new std::shared_ptr<HttpInbox>(std::make_shared<HttpInbox>(loop, [main](HttpInbox& inbox) {
      for (auto& request : inbox.Take()) Resume(main, std::move(request));
    }));
    // Storing the userdata in the registry keeps it alive until the state closes, when its __gc
    // runs.
    lua_setfield(L, LUA_REGISTRYINDEX, kHttpKey);
  }
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace modules
