#pragma once
// Script classes of the service container, the router and the services.
#include "script/Binding.h"

namespace interf {
class ISandboxContext;
}
namespace router {
class IRouter;
}
namespace service {
class IService;
class IScriptService;
}  // namespace service

QUORVEL_SCRIPT_TYPE(interf::ISandboxContext, "ISandboxContext");
QUORVEL_SCRIPT_TYPE(router::IRouter, "IRouter");
QUORVEL_SCRIPT_TYPE(service::IService, "IService");
QUORVEL_SCRIPT_TYPE(service::IScriptService, "IScriptService");

namespace script {

// Registers IRouter, IService, IScriptService and ISandboxContext in the current table.
void RegisterServiceClasses(lua_State* L);

}  // namespace script
