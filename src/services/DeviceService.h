#pragma once
// The note devices: the local device and one device per WebDAV account, each a folder under
// "devices" in the per-user folder. One device object per folder lives as long as the service,
// so every scan hands out the same objects. Used on the UI thread.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/DataSourceDeviceBase.h"
#include "data/IDataSourceDevice.h"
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

  router::IRouter* router_;
  IWebdavService* webdav_;
  Settings settings_;
  RedisDB* store_;
  data::IDataSourceDevice* current_ = nullptr;
  std::map<std::string, std::unique_ptr<data::IDataSourceDevice>> devices_;  // by folder path
  std::vector<std::unique_ptr<data::IDataSourceDevice>> forgotten_;
};

}  // namespace service
