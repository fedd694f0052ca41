#pragma once
// The sandbox's service container: the UI language and string tables, the router, and the services in their
// fixed order. Owned by its sandbox; used on the UI thread.
#include <memory>
#include <string>
#include <vector>

#include "editor/ServiceRoster.h"
#include "interf/Sandbox.h"
#include "router/Router.h"

namespace editor {

// What a context leaves behind when a restart replaces it: its stopped and retired services, which are never
// destroyed, and the router they still hold.
struct RetiredServices {
  std::unique_ptr<router::Router> router;
  std::vector<ServiceEntry> services;
};

// The service container: picks the UI language, loads the string tables, owns the router and
// creates then starts the services in their fixed order. Used on the main thread only.
class EditorSandboxContext : public interf::ISandboxContext {
 public:
  explicit EditorSandboxContext(interf::Sandbox* sandbox, ServiceRoster roster = CreateServices);
  EditorSandboxContext(const EditorSandboxContext&) = delete;
  EditorSandboxContext& operator=(const EditorSandboxContext&) = delete;
  // Prints "[EditorSandboxContext] ~EditorSandboxContext"; the router goes with the context unless it was
  // retired.
  virtual ~EditorSandboxContext();

  void Start(std::vector<std::string> arguments) override;
  // Stops the services; the process goes on.
  void Exit() override;
  // Runs once: a second call would strand the running services on a new router.
  void Init() override;
  // Stop on every service in creation order; may be called repeatedly.
  void DestroyServices() override;
  // The first service whose fixed key ("class service::DeviceService", ...) equals the name exactly.
  service::IService* GetServiceByName(std::string name) override;

  // For a restart, after Exit: runs each service's retire step in reverse creation order and hands over the
  // services with their router. The context then holds none.
  RetiredServices Retire();

 private:
  interf::Sandbox* sandbox_;
  ServiceRoster roster_;
  bool initialized_ = false;
  // The services are never destroyed; they live as long as the process.
  std::vector<ServiceEntry> services_;
  std::unique_ptr<router::Router> router_;
};

}  // namespace editor
