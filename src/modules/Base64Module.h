#pragma once
// The script module `base64`: standard alphabet, "=" padding, no line breaks.
#include <lua.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace modules {

std::string Base64Encode(std::string_view bytes);
// White space is skipped, "=" ends the text (a pending group of 2 or 3 symbols gives its bytes), an
// incomplete group at the end is dropped. Nothing for any other byte, a zero byte included.
std::optional<std::string> Base64Decode(std::string_view text);

// Opens the module table with `encode` and `decode` and its "version" field.
int OpenBase64(lua_State* L);

}  // namespace modules
