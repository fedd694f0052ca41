#pragma once
// Saving notes off the UI thread: each save is copied into a task for the IO thread, which
// hands it to the device. Saves still queued when the program ends are written before it exits.
// A save that writes nothing is announced on the router (JotletSaveTopics::kSaveFailed).
#include <string>

#include "data/IDataSourceDevice.h"
#include "interf/IJotletSaveService.h"

namespace service {

class JotletSaveService : public IJotletSaveService {
 public:
  // Failed saves are posted on `router`; without one they are only logged.
  explicit JotletSaveService(router::IRouter* router = nullptr) : router_(router) {}

  bool Start() override;
  void Stop() override;
  void Exit(std::string reason) override;
  void OnRouteMessage(std::string topic, nlohmann::json value) override;
  router::IRouter* GetRouter() override;
  void RegisterRouter(std::string topic) override;

  void addSaveTask(data::IDataSourceDevice* device, const std::string& relativePath,
                   const std::string& content) override;

  // Blocks until the IO thread has run every task posted to it so far, the saves among them. Not on the IO
  // thread; returns at once when it is not running.
  void WaitForSaves();

 private:
  router::IRouter* router_;
};

}  // namespace service
