#pragma once
// The interface every service implements: start, stop, exit and the router messages it receives. The sandbox
// context owns the services; they are started and stopped on the UI thread.
#include <nlohmann/json.hpp>
#include <string>

namespace router {
class IRouter;
}

namespace service {

// Base of every service. Start is called once, in creation order; false ends the process.
// Bound to scripts as `IService`. The sandbox context holds the services, and the sandbox those a restart
// retired; they live until the process ends, and scripts borrow them.
class IService {
 public:
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual void Exit(std::string reason) = 0;
  virtual void OnRouteMessage(std::string topic, nlohmann::json value) = 0;
  virtual router::IRouter* GetRouter() = 0;
  virtual void RegisterRouter(std::string topic) = 0;

 protected:
  ~IService() = default;
};

}  // namespace service
