#pragma once
// The sandbox interfaces: a running instance of the application, its service container and the observer told
// of its exit. Implemented in `editor`, owned by the main thread; used on the UI thread.
#include <string>
#include <vector>

namespace service {
class IService;
}

namespace interf {

class Sandbox;

class SandboxObserver {
 public:
  virtual void OnSandboxExit(Sandbox* sandbox) = 0;

 protected:
  ~SandboxObserver() = default;
};

// The service container: loads the string tables, owns the router and the services.
// Bound to scripts as `ISandboxContext`. Owned by its sandbox until a restart replaces it; scripts borrow it.
class ISandboxContext {
 public:
  virtual void Start(std::vector<std::string> arguments) = 0;
  virtual void Exit() = 0;
  virtual void Init() = 0;
  virtual void DestroyServices() = 0;
  virtual service::IService* GetServiceByName(std::string name) = 0;

 protected:
  ~ISandboxContext() = default;
};

// One running instance of the application. Restart replaces the context and its services with fresh ones.
class Sandbox {
 public:
  virtual void Start(std::vector<std::string> arguments) = 0;
  virtual void Restart() = 0;
  virtual void Exit() = 0;
  virtual ISandboxContext* GetContext() = 0;

 protected:
  ~Sandbox() = default;
};

}  // namespace interf
