#pragma once
// Script classes of the service container, the router and the services. Scripts borrow all of them:
// the sandbox owns the context, the context owns the router and the services, and they live until
// the process ends (see editor/EditorSandboxContext.h).
#include <lua.hpp>

#include "script/ServiceTypes.h"

namespace bindings {

void RegisterRouter(lua_State* L);
void RegisterService(lua_State* L);
void RegisterScriptService(lua_State* L);
void RegisterSearchEngine(lua_State* L);
void RegisterDeviceService(lua_State* L);
void RegisterSandboxContext(lua_State* L);
void RegisterJotletSaveService(lua_State* L);
void RegisterWebdavService(lua_State* L);

}  // namespace bindings
