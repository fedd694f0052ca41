/*
 * Implements the topic router. A map from topic to route holds raw subscriber pointers, and a
 * route is created on the first register or post. Posted text is parsed and then delivered the
 * same way as a posted JSON value.
 */
#include "router/Router.h"

#include "common/Log.h"
#include "interf/IService.h"
#include "thread/ThreadCheck.h"

namespace router {

Router::Route& Router::FindOrCreate(const std::string& topic) {
  auto it = routes_.find(topic);
  // Posting to an unknown topic also creates its route, with no subscribers.
  if (it == routes_.end()) it = routes_.emplace(topic, Route{topic, {}}).first;
  return it->second;
}

void Router::Register(std::string topic, service::IService* service) {
  QUORVEL_ASSERT_UI_THREAD();
  if (service == nullptr) {
    LOG_WARN("router register %s without a service", topic.c_str());
    return;
  }
  FindOrCreate(topic).subscribers.push_back(service);
}

void Router::Post(std::string topic, std::string json) {
  // Parses without exceptions; bad text yields a discarded value.
  nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    LOG_WARN("router post %s: payload is not valid JSON", topic.c_str());
    return;
  }
  Post(std::move(topic), std::move(value));
}

void Router::Post(std::string topic, nlohmann::json value) {
  QUORVEL_ASSERT_UI_THREAD();
  const Route& route = FindOrCreate(topic);
  // A subscriber may register more services while we deliver; walk the list as it was.
  const std::vector<service::IService*> subscribers = route.subscribers;
  for (service::IService* subscriber : subscribers) subscriber->OnRouteMessage(route.topic, value);
}

}  // namespace router
