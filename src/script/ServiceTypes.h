#pragma once
// Script type names of the service container, the router and the services: the objects the script
// service itself hands to the entry script. Their classes are registered by the bindings layer
// (bindings/ServiceBindings.h). None of them is owned by Lua: they live as long as the process.
#include "script/BindingPolicies.h"

namespace interf {
class ISandboxContext;
}
namespace router {
class IRouter;
}
namespace service {
class IService;
class IScriptService;
class IDeviceService;
class IJotletSaveService;
class IWebdavService;
}  // namespace service
namespace search {
class ISearchEngine;
}

QUORVEL_SCRIPT_TYPE(interf::ISandboxContext, "ISandboxContext");
QUORVEL_SCRIPT_TYPE(router::IRouter, "IRouter");
QUORVEL_SCRIPT_TYPE(service::IService, "IService");
QUORVEL_SCRIPT_TYPE(service::IScriptService, "IScriptService");
QUORVEL_SCRIPT_TYPE(service::IDeviceService, "IDeviceService");
QUORVEL_SCRIPT_TYPE(service::IJotletSaveService, "IJotletSaveService");
QUORVEL_SCRIPT_TYPE(service::IWebdavService, "IWebdavService");
QUORVEL_SCRIPT_TYPE(search::ISearchEngine, "ISearchEngine");
