#include "editor/ServiceRoster.h"

#include "bindings/HostLibraries.h"
#include "services/DeviceService.h"
#include "services/JotletSaveService.h"
#include "services/ScriptService.h"
#include "services/WebdavService.h"

namespace editor {

std::vector<ServiceEntry> CreateServices(interf::Sandbox* sandbox, router::IRouter* router) {
  std::vector<ServiceEntry> services;
  auto* webdav = new service::WebdavService(sandbox, router);
  services.push_back({"class service::WebdavService", webdav});
  services.push_back({"class service::DeviceService", new service::DeviceService(router, webdav)});
  services.push_back({"class service::JotletSaveService", new service::JotletSaveService(router)});
  services.push_back({"class service::ScriptService",
                      new service::ScriptService(sandbox, router, 100.0, bindings::OpenHostLibraries)});
  return services;
}

}  // namespace editor
