#pragma once
// The roster of services: which services a sandbox context creates, in which order, under which keys. The
// context owns what the roster creates; called on the UI thread.
#include <functional>
#include <string>
#include <vector>

#include "interf/IService.h"
#include "interf/Sandbox.h"
#include "router/IRouter.h"

namespace editor {

struct ServiceEntry {
  std::string key;  // "class service::DeviceService" and the rest
  service::IService* service;
  // Run when a restart replaces the context, after the services were stopped, in reverse creation order: ends
  // what the service still runs or holds for scripts (threads, posted work, the script state and its windows),
  // so that it stays behind inert while a new service of its kind runs. Empty when there is nothing to end.
  std::function<void()> retire = nullptr;
};

// Creates the services in their fixed order: WebDAV, device, save, script. They are never destroyed: a
// restart retires them and the sandbox keeps them.
std::vector<ServiceEntry> CreateServices(interf::Sandbox* sandbox, router::IRouter* router);

// What a sandbox context uses to create its services; CreateServices outside of tests.
using ServiceRoster = std::function<std::vector<ServiceEntry>(interf::Sandbox*, router::IRouter*)>;

}  // namespace editor
