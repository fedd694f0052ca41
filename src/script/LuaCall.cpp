/*
 * Host calls into Lua run through HostPCall. On failure, PopError turns the error object into text
 * with ErrorText, pops it and makes the caller return false. GetGlobal and ErrorText push a small
 * C function and run it protected, so a metamethod that raises becomes an ordinary failure.
 */
#include "script/LuaCall.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/FileUtil.h"
#include "script/ScriptInterrupt.h"

namespace script {
namespace {

// Runs inside HostPCall, so an __index metamethod on the global table that raises is caught there.
int GetGlobalBody(lua_State* L) {
  lua_getglobal(L, lua_tostring(L, 1));
  return 1;
}

// luaL_tolstring runs __tostring and may raise, hence the protected call from ErrorText.
int ToStringBody(lua_State* L) {
  luaL_tolstring(L, 1, nullptr);
  return 1;
}

// Takes the error object off the stack as text.
bool PopError(lua_State* L, std::string* error) {
  if (error) *error = ErrorText(L, -1);
  lua_pop(L, 1);
  return false;
}

}  // namespace

bool GetGlobal(lua_State* L, const char* name, std::string* error) {
  lua_pushcfunction(L, GetGlobalBody);
  lua_pushstring(L, name);
  if (HostPCall(L, 1, 1) != LUA_OK) return PopError(L, error);
  return true;
}

bool Call(lua_State* L, int arguments, std::string* error) { return Call(L, arguments, 0, error); }

bool Call(lua_State* L, int arguments, int results, std::string* error) {
  if (HostPCall(L, arguments, results) != LUA_OK) return PopError(L, error);
  return true;
}

bool DoText(lua_State* L, std::string_view chunk, std::string* error) {
  const std::string name(chunk);
  // The chunk text doubles as its name, and mode "t" refuses precompiled bytecode.
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), name.c_str(), "t") != LUA_OK) return PopError(L, error);
  return Call(L, 0, error);
}

bool DoTextFile(lua_State* L, const char* path, std::string* error) {
  // Read as any file named from outside (a regular file, opened non-blocking, within the limit), then loaded
  // as luaL_loadfile would: a byte-order mark and a first line starting with "#" are skipped.
  ReadFailure failure = ReadFailure::kNone;
  const std::optional<std::string> bytes = ReadFileBytes(path, kMaxScriptFileSize, &failure);
  if (!bytes) {
    if (error) *error = std::string("cannot open ") + path + " (" + ReadFailureText(failure) + ")";
    return false;
  }
  std::string_view text(*bytes);
  // The UTF-8 byte-order mark is dropped before the '#' check.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The '#' line is cut up to, but not including, its newline, so line numbers in errors still
  // match the file; with no newline, find gives npos and min removes the whole text.
  if (!text.empty() && text[0] == '#') text.remove_prefix(std::min(text.find('\n'), text.size()));
  // The "@" prefix makes Lua print the chunk name as a file name.
  const std::string name = std::string("@") + path;
  if (luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t") != LUA_OK) return PopError(L, error);
  return Call(L, 0, error);
}

std::string ErrorText(lua_State* L, int index) {
  index = lua_absindex(L, index);
  const int type = lua_type(L, index);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    std::size_t size = 0;
    lua_pushvalue(L, index);  // converting a copy leaves the number itself alone
    const char* text = lua_tolstring(L, -1, &size);
    std::string result(text, size);
    lua_pop(L, 1);
    return result;
  }
  lua_pushcfunction(L, ToStringBody);
  lua_pushvalue(L, index);
  // When tostring raises or gives no string, only the type is reported, e.g. "(error object is a
  // table value)".
  if (HostPCall(L, 1, 1) != LUA_OK || lua_type(L, -1) != LUA_TSTRING) {
    lua_pop(L, 1);
    return std::string("(error object is a ") + lua_typename(L, type) + " value)";
  }
  std::size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  std::string result(text, size);
  lua_pop(L, 1);
  return result;
}

// Only ASCII letters, digits and '_' pass, so "_x1" is accepted while "1x", "end" and any
// non-ASCII byte are refused.
bool IsLuaIdentifier(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kReserved = {
      "and", "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "goto",  "if",
      "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  for (std::string_view word : kReserved) {
    if (name == word) return false;
  }
  return true;
}

}  // namespace script
