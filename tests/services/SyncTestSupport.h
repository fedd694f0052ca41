#pragma once
// Shared pieces of the WebDAV sync tests: a lighttpd server, a private key-value store, a router
// whose completions are recorded, and a WebDAV service with short pauses between attempts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/DataTestUtil.h"
#include "interf/IService.h"
#include "router/Router.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"
#include "support/WebdavServer.h"

namespace synctest {

struct Message {
  std::string topic;
  nlohmann::json payload;
  bool onUiThread = false;
};

// Subscribes to the WebDAV topics and keeps what arrives.
class Recorder : public service::IService {
 public:
  explicit Recorder(router::IRouter* router);
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string topic, nlohmann::json value) override;
  router::IRouter* GetRouter() override { return router_; }
  void RegisterRouter(std::string topic) override;

  std::vector<Message> messages;

 private:
  router::IRouter* router_;
};

// What lies below `root`: relative path -> content, "/" for a folder; ".git" and the held server copies are left
// out.
std::map<std::string, std::string> Tree(const std::string& root);

// The completion payload the service sends.
nlohmann::json Payload(const std::string& relativePath, bool success, long status);
// The completion of an upload that met another copy on the server.
nlohmann::json ConflictPayload(const std::string& relativePath);

class SyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A fresh WebDAV service over the test's store; `adjust` changes its settings.
  void StartService(const std::function<void(service::WebdavService::Settings&)>& adjust = {});
  // Stops the service and runs the completions it posted.
  void StopService();
  // A device folder whose "config.json" names the test server; `url` defaults to the server's.
  std::string MakeDeviceFolder(const std::string& name, const std::string& password = {},
                               const std::string& url = {});
  // Pumps the UI loop until no action is pending and `count` messages have arrived.
  bool Drain(size_t count);
  // The records of "webdav_actions", oldest first.
  std::vector<std::string> Records();

  datatest::UserFolderScope scope;
  testsupport::WebdavServer server;
  testsupport::TempDir storeDir;
  std::unique_ptr<RedisDB> store;
  router::Router router;
  Recorder recorder{&router};
  std::unique_ptr<service::WebdavService> webdav;
};

}  // namespace synctest
