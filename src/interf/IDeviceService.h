#pragma once
// The note devices: the local device and one device per WebDAV account. Implemented by
// service::DeviceService; the devices it hands out are owned by it (see there).
#include <functional>
#include <string>
#include <vector>

#include "interf/IService.h"

namespace data {
class IDataSourceDevice;
}

namespace service {

// Topics the device service posts, on the UI thread.
struct DeviceTopics {
  // A device's batch commit failed: its history is not being kept. Payload: "device" (the device's name) and
  // "reason" (in words); after the first batch that committed again, "reason" is "".
  static constexpr char kHistoryFailed[] = "Device_EventHistoryFailed";
};

class IDeviceService : public IService {
 public:
  // Makes the devices folder and scans it.
  virtual void init() = 0;
  // The device last switched to (remembered across runs), else the first one; null when there is none.
  virtual data::IDataSourceDevice* getCurrentDevice() = 0;
  // The devices in name order; the local device is made when there is none.
  virtual std::vector<data::IDataSourceDevice*> enumDevices() = 0;
  // Adds the device of a WebDAV account once the server accepted the account; false, leaving
  // nothing behind, when the URL is not http(s) with a host, the server refuses, or the device exists.
  virtual bool createWebdavDevice(const std::string& account, const std::string& url,
                                  const std::string& password) = 0;
  // The same without waiting for the server: it is asked beside the UI thread, and `done` runs later on the UI
  // thread with the outcome: "added" (the device is made), "exists" (a device for that address is there already;
  // the server is not asked), "invalid" (an address that is not http(s) with a host, or a field the account file
  // cannot hold), "refused" (no connection, or the server refused the account) or "failed" (the device could not
  // be made here). Answers the number of the check, for cancelWebdavCheck.
  virtual int addWebdavDevice(const std::string& account, const std::string& url, const std::string& password,
                              std::function<void(const std::string& outcome)> done) = 0;
  // Ends the check `id`: its request is given up, nothing is added and its `done` does not run.
  virtual void cancelWebdavCheck(int id) = 0;
  virtual void switchDevice(data::IDataSourceDevice* device) = 0;
  // Removes a device folder (a direct child of the devices folder, never "local") with everything in it;
  // the WebDAV actions it had not carried out yet are dropped, so the server is left as it is.
  virtual bool deleteDevice(const std::string& folderPath) = 0;

 protected:
  ~IDeviceService() = default;
};

}  // namespace service
