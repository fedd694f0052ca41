#pragma once
// Script classes of the service container, the router and the services. Scripts borrow all of them:
// the sandbox owns the context, the context owns the router and the services, and they live until
// the process ends (see editor/EditorSandboxContext.h).
#include <lua.hpp>

#include "script/ServiceTypes.h"

namespace bindings {

// Registers IRouter, IService, IScriptService and ISandboxContext in the current table.
void RegisterServiceClasses(lua_State* L);

}  // namespace bindings
