/*
 * Encodes and decodes standard Base64 and exposes both to Lua as the base64 module. The encoder
 * turns each 3 bytes into 4 alphabet symbols and pads a tail of 1 or 2 bytes. The decoder maps
 * every byte through a decode table that marks white space to skip and non-alphabet bytes as
 * invalid, and collects 6-bit values until four of them make 3 bytes. The Lua functions only move
 * strings between the stack and these two functions.
 */
#include "modules/Base64Module.h"

#include <array>

namespace modules {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kSkip = -2;
constexpr int kInvalid = -1;

// Built at compile time: every byte starts invalid, the 64 alphabet characters get their values 0
// to 63, and the six white-space bytes are marked to skip. '=' stays invalid here because
// Base64Decode checks it before the lookup.
constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  for (int& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  for (unsigned char blank : {'\b', '\t', '\n', '\f', '\r', ' '}) table[blank] = kSkip;
  return table;
}
constexpr std::array<int, 256> kDecode = MakeDecodeTable();

int Encode(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const std::string encoded = Base64Encode(std::string_view(text, length));
  lua_pushlstring(L, encoded.data(), encoded.size());
  return 1;
}

int Decode(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const std::optional<std::string> decoded = Base64Decode(std::string_view(text, length));
  // Returns no values, so the script sees nil, when a byte outside the alphabet appears.
  if (!decoded) return 0;
  lua_pushlstring(L, decoded->data(), decoded->size());
  return 1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Every started group of 3 bytes becomes 4 symbols: 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(group >> shift) & 63]);
  }
  // Example: "Ma" leaves 2 bytes, group 0x4D6100 splits into 19, 22 and 4, giving "TWE=".
  if (bytes.size() - i == 1) {
    const unsigned group = byte(i) << 16;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out += "==";
  } else if (bytes.size() - i == 2) {
    const unsigned group = byte(i) << 16 | byte(i + 1) << 8;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string out;
  unsigned group = 0;
  int pending = 0;
  // group holds the 6-bit values of the pending symbols, the newest in the low bits.
  for (auto at = text.begin(); at != text.end(); ++at) {
    if (*at == '=') {
      // With 2 pending symbols group has 12 bits, the top 8 of which form one byte; with 3 it has
      // 18 bits giving two bytes. Example "TWE=": group is 79236, 79236 >> 10 is 77 ('M') and
      // (79236 >> 2) & 0xFF is 97 ('a'). A single pending symbol gives nothing.
      if (pending == 2) out.push_back(static_cast<char>(group >> 4));
      if (pending == 3) {
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>((group >> 2) & 0xFF));
      }
      // Nothing after the first '=' is looked at.
      return out;
    }
    const int value = kDecode[static_cast<unsigned char>(*at)];
    if (value == kSkip) continue;
    if (value == kInvalid) return std::nullopt;
    group = group << 6 | static_cast<unsigned>(value);
    if (++pending == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
      out.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      pending = 0;
    }
  }
  // Reached without any '=': a trailing group of 1 to 3 symbols is dropped.
  return out;
}

int OpenBase64(lua_State* L) {
  static const luaL_Reg functions[] = {{"encode", Encode}, {"decode", Decode}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  lua_pushliteral(L, "base64 library for Lua 5.3 / Mar 2010");
  lua_setfield(L, -2, "version");
  return 1;
}

}  // namespace modules
