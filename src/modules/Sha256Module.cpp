#include <openssl/evp.h>

#include "modules/SmallModules.h"

namespace modules {
namespace {

int Encode(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const std::string digest = Sha256Hex(std::string_view(text, length));
  lua_pushlstring(L, digest.data(), digest.size());
  return 1;
}

int TestShaMd5(lua_State*) { return 0; }

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

int OpenSha256(lua_State* L) {
  static const luaL_Reg functions[] = {{"encode", Encode}, {"test_shamd5", TestShaMd5}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace modules
