#pragma once
// The note devices: the local device and one device per WebDAV account, each a folder under
// "devices" in the per-user folder. One device object per folder lives as long as the service,
// so every scan hands out the same objects. Used on the UI thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/DataSourceDeviceBase.h"
#include "data/IDataSourceDevice.h"
#include "data/WebdavAccountInfo.h"
#include "interf/IDeviceService.h"
#include "interf/IWebdavService.h"

class RedisDB;

namespace service {

class DeviceService : public IDeviceService {
 public:
  struct Settings {
    RedisDB* store = nullptr;  // the process-wide store when null
    std::chrono::microseconds commitDelay = data::DataSourceDeviceBase::kCommitDelay;
    // Each WebDAV device, when first made, compares its mirror with its server (in the background).
    bool compareMirrors = true;
  };

  static constexpr char kWebdavPrefix[] = "webdav#";

  DeviceService(router::IRouter* router, IWebdavService* webdav);
  DeviceService(router::IRouter* router, IWebdavService* webdav, Settings settings);
  ~DeviceService();
  DeviceService(const DeviceService&) = delete;
  DeviceService& operator=(const DeviceService&) = delete;

  bool Start() override;
  void Stop() override;
  [[noreturn]] void Exit(std::string reason) override;
  void OnRouteMessage(std::string topic, nlohmann::json value) override;
  router::IRouter* GetRouter() override;
  void RegisterRouter(std::string topic) override;

  void init() override;
  data::IDataSourceDevice* getCurrentDevice() override;
  std::vector<data::IDataSourceDevice*> enumDevices() override;
  bool createWebdavDevice(const std::string& account, const std::string& url, const std::string& password) override;
  int addWebdavDevice(const std::string& account, const std::string& url, const std::string& password,
                      std::function<void(const std::string& outcome)> done) override;
  void cancelWebdavCheck(int id) override;
  void switchDevice(data::IDataSourceDevice* device) override;
  bool deleteDevice(const std::string& folderPath) override;

  // Ends the remote listings: the one in progress is aborted and those waiting are dropped. Returns once the
  // listing thread has ended, so nothing of it reaches the WebDAV service afterwards. The thread is shared with
  // every other device service; a later listing starts it again.
  void StopListings();

 private:
  // The device of a folder in the devices folder, made on first use.
  data::IDataSourceDevice* deviceFor(const std::string& folder, const std::string& name);
  // Drops the device of a removed folder from the scans; the object itself stays valid.
  void forget(const std::string& path);
  // What keeps the account from being added before the server is asked ("invalid", "exists"), or "". Sets `info`.
  std::string accountFault(const std::string& account, const std::string& url, const std::string& password,
                           data::WebdavAccountInfo* info);
  // Makes the device of an account the server accepted; false, leaving nothing behind, when it cannot be made.
  bool makeWebdavDevice(const data::WebdavAccountInfo& info);
  // The server's answer to the check `id` came (UI thread).
  void finishCheck(int id, bool accepted, long status);
  // Gives up every check and waits for their threads.
  void endChecks();

  // A check of an account, asked on a thread of its own.
  struct AccountCheck {
    data::WebdavAccountInfo info;
    std::string fault;  // what refused it before the server was asked ("invalid", "exists"), or ""
    std::shared_ptr<std::atomic<bool>> abort;
    std::function<void(const std::string&)> done;  // empty once cancelled
    std::thread thread;
  };

  router::IRouter* router_;
  IWebdavService* webdav_;
  Settings settings_;
  RedisDB* store_;
  data::IDataSourceDevice* current_ = nullptr;
  std::map<std::string, std::unique_ptr<data::IDataSourceDevice>> devices_;  // by folder path
  std::vector<std::unique_ptr<data::IDataSourceDevice>> forgotten_;
  std::map<int, AccountCheck> checks_;
  int lastCheck_ = 0;
  // The answers of checks, posted to the UI thread, reach the service through this while it lives.
  std::shared_ptr<DeviceService*> self_ = std::make_shared<DeviceService*>(this);
};

}  // namespace service
