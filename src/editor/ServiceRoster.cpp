#include "editor/ServiceRoster.h"

namespace editor {

std::vector<ServiceEntry> CreateServices(interf::Sandbox* /*sandbox*/, router::IRouter* /*router*/) {
  std::vector<ServiceEntry> services;
  // service::WebdavService
  // service::DeviceService
  // service::JotletSaveService
  // service::ScriptService
  return services;
}

}  // namespace editor
