#pragma once
// The script modules `log`, `sha256` and `system`. Each open function leaves its module table on the
// stack (for luaL_requiref).
#include <lua.hpp>

#include <string>
#include <string_view>

namespace modules {

int OpenLog(lua_State* L);
int OpenSha256(lua_State* L);
int OpenSystem(lua_State* L);

// The SHA-256 digest of the bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace modules
