#pragma once
// The topic router: JSON messages delivered synchronously to each topic's subscribers. Owned by the sandbox
// context; it does not own the services it delivers to. UI thread only.
#include <map>
#include <string>
#include <vector>

#include "router/IRouter.h"

namespace router {

// One route per topic, created on first use and never removed. Subscribers are kept in
// subscription order, duplicates included. Used on the UI thread only; no lock.
class Router : public IRouter {
 public:
  Router() = default;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  virtual ~Router() = default;

  void Register(std::string topic, service::IService* service) override;
  // Parses the text once; text that is not one JSON document, or nests deeper than kMaxTextNesting levels,
  // logs WARN and delivers nothing.
  void Post(std::string topic, std::string json) override;
  // Each subscriber gets its own copies of topic and value. Services registered during a
  // delivery receive later posts only.
  void Post(std::string topic, nlohmann::json value) override;

 private:
  struct Route {
    std::string topic;
    std::vector<service::IService*> subscribers;
  };

  Route& FindOrCreate(const std::string& topic);

  std::map<std::string, Route> routes_;
};

}  // namespace router
