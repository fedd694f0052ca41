#include "editor/ServiceRoster.h"

#include "bindings/HostLibraries.h"
#include "services/DeviceService.h"
#include "services/JotletSaveService.h"
#include "services/ScriptService.h"
#include "services/WebdavService.h"
#include "ui/GlobalManager.h"

namespace editor {

std::vector<ServiceEntry> CreateServices(interf::Sandbox* sandbox, router::IRouter* router) {
  std::vector<ServiceEntry> services;
  auto* webdav = new service::WebdavService(sandbox, router);
  auto* devices = new service::DeviceService(router, webdav);
  auto* saves = new service::JotletSaveService(router);
  auto* scripts = new service::ScriptService(sandbox, router, 100.0, bindings::OpenHostLibraries);
  // Retired last to first: the scripts' windows hold the state's event objects and the scripts save on the way
  // out; those saves reach the devices on the IO thread, and the devices queue their remote changes with the
  // WebDAV service, whose workers end last, leaving what they did not finish to the next service.
  services.push_back({"class service::WebdavService", webdav, [webdav] { webdav->StopWorker(); }});
  services.push_back({"class service::DeviceService", devices, [devices] { devices->StopListings(); }});
  services.push_back({"class service::JotletSaveService", saves, [saves] { saves->WaitForSaves(); }});
  services.push_back({"class service::ScriptService", scripts, [scripts] {
                        // Every window comes from the scripts; they end before the state, as in the exit.
                        ui::GlobalManager::DestroyWindows();
                        scripts->Close();
                      }});
  return services;
}

}  // namespace editor
