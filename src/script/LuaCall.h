#pragma once
// Calls from the host into a Lua state. Each runs protected, leaves the stack as it found it (apart from
// what it documents pushing) and reports a failure with the error's text instead of raising. An interrupt
// (ScriptInterrupt.h) that ended a call is taken off when the outermost of them returns.
#include <lua.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace script {

// Pushes the global `name`. The lookup itself is protected, since the global table may have a metatable.
// On failure nothing is pushed and `error` holds the text.
bool GetGlobal(lua_State* L, const char* name, std::string* error);

// Calls the function below its `arguments` with no results; pops them all.
bool Call(lua_State* L, int arguments, std::string* error);
// The same, leaving `results` results on the stack (nil for those it did not return) when it worked.
bool Call(lua_State* L, int arguments, int results, std::string* error);

// Loads a text chunk (never a precompiled one) and calls it with no arguments; its results are dropped.
// The chunk text itself names the chunk in error messages, as for luaL_loadstring.
bool DoText(lua_State* L, std::string_view chunk, std::string* error);
// The same for the file at `path`, read through ReadFileBytes (common/FileUtil.h): a FIFO, device or file over
// kMaxScriptFileSize gives "cannot open <path> (<why>)".
bool DoTextFile(lua_State* L, const char* path, std::string* error);
inline constexpr size_t kMaxScriptFileSize = size_t(16) << 20;

// The text of the error object at `index`: a string or number as it is, anything else through
// `tostring` (protected, as it may run a metamethod).
std::string ErrorText(lua_State* L, int index);

// True when `name` can stand in Lua source as a variable name (an identifier and not a reserved word).
bool IsLuaIdentifier(std::string_view name);

}  // namespace script
