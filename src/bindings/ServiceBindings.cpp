#include "bindings/ServiceBindings.h"

#include "interf/IScriptService.h"
#include "interf/IService.h"
#include "interf/Sandbox.h"
#include "router/IRouter.h"
#include "script/Binding.h"

namespace bindings {

void RegisterServiceClasses(lua_State* L) {
  using script::Class;
  using PostText = void (router::IRouter::*)(std::string, std::string);
  Class<router::IRouter>(L, "IRouter").Method<static_cast<PostText>(&router::IRouter::Post)>("Post");

  Class<service::IService>(L, "IService")
      .Method<&service::IService::GetRouter>("GetRouter")
      .Method<&service::IService::RegisterRouter>("RegisterRouter");

  Class<service::IScriptService, service::IService>(L, "IScriptService")
      .Method<&service::IScriptService::SetActiveEnvironment>("SetActiveEnvironment")
      .Method<&service::IScriptService::GetActiveEnvironment>("GetActiveEnvironment")
      .Method<&service::IScriptService::DoString>("DoString");

  Class<interf::ISandboxContext>(L, "ISandboxContext")
      .Method<&interf::ISandboxContext::Exit>("Exit")
      .Method<&interf::ISandboxContext::DestroyServices>("DestroyServices")
      .Method<&interf::ISandboxContext::GetServiceByName>("GetServiceByName");
}

}  // namespace bindings
