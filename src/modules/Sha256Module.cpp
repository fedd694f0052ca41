/*
 * Implements the Lua `sha256` module and Sha256Hex, which hashes bytes with OpenSSL's EVP digest
 * and hex-encodes the result.
 */
#include <openssl/evp.h>

#include "common/TextCodec.h"
#include "modules/SmallModules.h"

namespace modules {
namespace {

// Hashes the whole Lua string, embedded zero bytes included.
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
  // An EVP failure yields an empty string rather than an error.
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr)) return {};
  return ToHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

int OpenSha256(lua_State* L) {
  static const luaL_Reg functions[] = {{"encode", Encode}, {"test_shamd5", TestShaMd5}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace modules
