#pragma once
// The interface of the topic router: services subscribe to topics and post messages to them. Owned by the
// sandbox context; used on the UI thread.
#include <nlohmann/json.hpp>
#include <string>

namespace service {
class IService;
}

namespace router {

// Topic messages, delivered synchronously on the posting thread in subscription order.
// Bound to scripts as `IRouter`. Owned by the sandbox context, then by the sandbox once a restart retired it
// with its services; scripts borrow it for the life of the process.
class IRouter {
 public:
  virtual void Register(std::string topic, service::IService* service) = 0;
  virtual void Post(std::string topic, std::string json) = 0;
  virtual void Post(std::string topic, nlohmann::json value) = 0;

 protected:
  ~IRouter() = default;
};

}  // namespace router
