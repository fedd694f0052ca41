#include "editor/ServiceRoster.h"

#include "services/JotletSaveService.h"

namespace editor {

std::vector<ServiceEntry> CreateServices(interf::Sandbox* /*sandbox*/, router::IRouter* /*router*/) {
  std::vector<ServiceEntry> services;
  // service::WebdavService
  // service::DeviceService
  services.push_back({"class service::JotletSaveService", new service::JotletSaveService()});
  // service::ScriptService
  return services;
}

}  // namespace editor
