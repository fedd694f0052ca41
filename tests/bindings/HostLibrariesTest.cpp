// The start sequence of native modules: all of them open in a fresh state, in order, and publish what they say.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "bindings/HostLibraries.h"

namespace {

class HostLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override { lua_close(L); }

  // The value of a Lua expression as text, or the error.
  std::string Eval(const std::string& expression) {
    const std::string chunk = "return tostring(" + expression + ")";
    std::string result;
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) result = "error: ";
    result += lua_tostring(L, -1);
    lua_settop(L, 0);
    return result;
  }

  lua_State* L = nullptr;
};

TEST_F(HostLibrariesTest, OpensEveryModuleOfTheStartSequence) {
  lua_pushcfunction(L, bindings::OpenHostLibraries);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_EQ(lua_gettop(L), 0);

  // Each entry publishes its result under its name, globally and for require, or nothing at all.
  ASSERT_FALSE(bindings::NativeModules().empty());
  for (const bindings::NativeModule& module : bindings::NativeModules()) {
    const std::string name = module.name;
    EXPECT_EQ(Eval("rawequal(_G['" + name + "'], package.loaded['" + name + "'])"), "true") << name;
  }
  const char* const published[][2] = {
      {"type(debug.getregistry().zip_meta)", "table"},
      {"debug.getregistry().zip_meta.__index == debug.getregistry().zip_meta", "true"},
      {"type(tolua) .. ' ' .. type(tolua.cast)", "table function"},
      {"type(IScriptService) .. type(IService) .. type(IRouter) .. type(ISandboxContext)", "tabletabletabletable"},
      {"type(lfs) == 'table' and require('lfs') == lfs", "true"},
      {"type(json.encode) .. type(log.info) .. type(timer.start) .. type(sha256.encode) .. type(system.time)",
       "functionfunctionfunctionfunctionfunction"},
      {"type(http.get) .. type(http.post) .. type(base64.decode) .. base64.version",
       "functionfunctionfunctionbase64 library for Lua 5.3 / Mar 2010"},
  };
  for (const auto& [expression, value] : published) EXPECT_EQ(Eval(expression), value) << expression;
}

TEST_F(HostLibrariesTest, EachModuleOpensOnItsOwn) {
  for (const bindings::NativeModule& module : bindings::NativeModules()) {
    lua_State* alone = luaL_newstate();
    luaL_openlibs(alone);
    lua_pushcfunction(alone, module.open);
    lua_pushstring(alone, module.name);
    EXPECT_EQ(lua_pcall(alone, 1, 1, 0), LUA_OK) << module.name << ": " << lua_tostring(alone, -1);
    lua_close(alone);
  }
}

}  // namespace
