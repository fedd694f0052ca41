#include "bindings/HostLibraries.h"

#include <lfs.h>

#include <array>

#include "bindings/ClassList.h"
#include "bindings/UtilityBindings.h"
#include "modules/Base64Module.h"
#include "modules/HttpModule.h"
#include "modules/JsonModule.h"
#include "modules/SmallModules.h"
#include "modules/TimerModule.h"
#include "script/BindingRuntime.h"

namespace bindings {
namespace {

// The metatable "zip_meta" of the zip archive objects, ahead of the zip module itself; no global.
int OpenZipMetatable(lua_State* L) {
  luaL_newmetatable(L, "zip_meta");  // [meta]
  lua_pushvalue(L, -1);              // [meta, meta]
  lua_setfield(L, -2, "__index");    // [meta]; meta.__index = meta
  lua_pop(L, 1);                     // []
  return 0;
}

constexpr std::array kNativeModules = {
    // Native modules that the bindings follow.
    NativeModule{"json", modules::OpenJson},
    NativeModule{"log", modules::OpenLog},
    NativeModule{"timer", modules::OpenTimer},
    NativeModule{"sha256", modules::OpenSha256},
    NativeModule{"system", modules::OpenSystem},
    NativeModule{"zip", OpenZipMetatable},
    NativeModule{"bindings", OpenBindings},
    // Native modules that follow the bindings, before LuaFileSystem.
    NativeModule{"http", modules::OpenHttp},
    NativeModule{"base64", modules::OpenBase64},
    NativeModule{"lfs", luaopen_lfs},
};

}  // namespace

std::span<const NativeModule> NativeModules() { return kNativeModules; }

int OpenHostLibraries(lua_State* L) {
  for (const NativeModule& module : kNativeModules) {
    luaL_checkstack(L, 3, module.name);
    lua_pushcfunction(L, module.open);  // [open]
    lua_pushstring(L, module.name);     // [open, name]
    lua_call(L, 1, 1);                  // [result]
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);  // []
      continue;
    }
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);  // [result, loaded]
    lua_pushvalue(L, -2);                                       // [result, loaded, result]
    lua_setfield(L, -2, module.name);                           // [result, loaded]; loaded[name] = result
    lua_pop(L, 1);                                              // [result]
    lua_setglobal(L, module.name);                              // []; _G[name] = result
  }
  return 0;
}

int OpenBindings(lua_State* L) {
  tolua::Open(L);
  tolua::BeginModule(L, nullptr);
  RegisterTextModule(L);
  RegisterUtilsModule(L);
  RegisterClassList(L);
  tolua::EndModule(L);
  return 0;
}

}  // namespace bindings
