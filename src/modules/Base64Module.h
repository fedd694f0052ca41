#pragma once
// The script module `base64`: standard alphabet, "=" padding, no line breaks.
#include <lua.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace modules {

std::string Base64Encode(std::string_view bytes);
// Reads up to the first zero byte: white space is skipped, "=" ends the text (a pending group of 2 or 3
// symbols gives its bytes), an incomplete group at the end is dropped. Nothing for any other byte.
std::optional<std::string> Base64Decode(const char* text);

// Opens the module table with `encode` and `decode` and its "version" field.
int OpenBase64(lua_State* L);

}  // namespace modules
