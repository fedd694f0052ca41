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
  // Retired last to first, once stopped (the scripts have saved their open notes): the windows end before the
  // state whose event objects they hold; the saves reach the devices on the IO thread and the listings compare
  // the mirrors, and both queue remote changes with the WebDAV service, whose workers end last, leaving what
  // they did not finish in the store for the next service.
  service::WebdavService::Settings webdavSettings;
  webdavSettings.holdWorkers = true;  // until the device service has opened the device folders
  auto* webdav = new service::WebdavService(sandbox, router, webdavSettings);
  services.push_back({"class service::WebdavService", webdav, [webdav] { webdav->StopWorker(); }});
  auto* devices = new service::DeviceService(router, webdav);
  services.push_back({"class service::DeviceService", devices, [devices] { devices->StopListings(); }});
  auto* saves = new service::JotletSaveService(router);
  services.push_back({"class service::JotletSaveService", saves, [saves] { saves->WaitForSaves(); }});
  auto* scripts = new service::ScriptService(sandbox, router, 100.0, bindings::OpenHostLibraries);
  services.push_back({"class service::ScriptService", scripts, [scripts] {
                        // Every window comes from the scripts; they end without a message, as in the exit.
                        ui::GlobalManager::DestroyWindows();
                        scripts->Close();
                      }});
  return services;
}

}  // namespace editor
