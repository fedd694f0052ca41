#include "script/ScriptHost.h"

#include <lfs.h>

#include "script/BindingRuntime.h"
#include "script/ServiceBindings.h"

namespace script {

void OpenHostLibraries(lua_State* L) {
  // Native modules that the bindings follow are opened here.
  luaL_newmetatable(L, "zip_meta");
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);

  OpenBindings(L);

  // Native modules that follow the bindings are opened here, before LuaFileSystem.
  luaL_requiref(L, "lfs", luaopen_lfs, 1);
  lua_pop(L, 1);
}

void OpenBindings(lua_State* L) {
  tolua::Open(L);
  tolua::BeginModule(L, nullptr);
  RegisterServiceClasses(L);
  tolua::EndModule(L);
}

}  // namespace script
