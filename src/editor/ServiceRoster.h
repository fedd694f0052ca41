#pragma once
#include <string>
#include <vector>

#include "interf/IService.h"
#include "interf/Sandbox.h"
#include "router/IRouter.h"

namespace editor {

struct ServiceEntry {
  std::string key;  // "class service::DeviceService" and the rest
  service::IService* service;
};

// Creates the services in their fixed order: WebDAV, device, save, script. They live until the process ends.
std::vector<ServiceEntry> CreateServices(interf::Sandbox* sandbox, router::IRouter* router);

}  // namespace editor
