#pragma once
// Running Lua chunks from tests and the error texts the script classes raise.
#include <lua.hpp>

#include <string>

#include "script/LuaCall.h"

namespace testsupport {

// Runs a chunk: its results joined by "|", or "error: " and the error text.
inline std::string RunChunk(lua_State* L, const std::string& chunk) {
  const int top = lua_gettop(L);
  std::string result;
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    result = "error: " + script::ErrorText(L, -1);
  } else {
    for (int i = top + 1; i <= lua_gettop(L); ++i) result += (i > top + 1 ? "|" : "") + script::ErrorText(L, i);
  }
  lua_settop(L, top);
  return result;
}

// As RunChunk, with the error read by lua_tostring and each result by luaL_tolstring.
inline std::string RunChunkPlain(lua_State* L, const std::string& chunk) {
  const int top = lua_gettop(L);
  std::string result;
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    result = std::string("error: ") + lua_tostring(L, -1);
  } else {
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
      result += (i > top + 1 ? "|" : "") + std::string(luaL_tolstring(L, i, nullptr));
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  return result;
}

// The text of a bad argument to a script class's function, as RunChunk returns it.
inline std::string ArgError(const char* function, int index, const char* provided, const char* expected) {
  return std::string("error: error in function '") + function + "'.\n     argument #" + std::to_string(index) +
         " is '" + provided + "'; '" + expected + "' expected.\n";
}

// The text of a bad value assigned to a script class's variable, as RunChunk returns it.
inline std::string ValueError(const char* provided, const char* expected) {
  return std::string("error: invalid type in variable assignment.\n     value is '") + provided + "'; '" +
         expected + "' expected.\n";
}

// A chunk and what RunChunk should return for it.
struct ChunkCase {
  const char* chunk;
  std::string expected;
};

}  // namespace testsupport
