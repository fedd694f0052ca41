#pragma once
// A Lua state with the standard libraries and the script host's event loop, for module tests.
#include <lua.hpp>
#include <uv.h>

#include <string>

namespace moduletest {

class LuaHost {
 public:
  LuaHost();
  ~LuaHost();
  LuaHost(const LuaHost&) = delete;
  LuaHost& operator=(const LuaHost&) = delete;

  lua_State* L() const { return L_; }
  uv_loop_t* loop() { return &loop_; }

  // Opens a module as the global table `name`.
  void Open(const char* name, lua_CFunction open);
  // Runs the chunk; its results joined by "|" through tostring, or "error: <message>".
  std::string Eval(const std::string& chunk);
  // Runs the loop until `done` (a Lua expression) is true or `seconds` pass; false on time-out.
  bool RunUntil(const std::string& done, double seconds);
  // Closes the state, then lets the loop finish the handles the state closed.
  void CloseState();

 private:
  uv_loop_t loop_;
  lua_State* L_;
};

}  // namespace moduletest
