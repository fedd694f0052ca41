/*
 * Fake script, device, save and WebDAV services for binding tests, each reporting what reaches it
 * instead of doing real work. Every fake inherits ServiceBase, whose calls vector collects one
 * line of text per recorded call in call order. After a Lua chunk has run, the tests compare that
 * vector as a whole. Return values are fixed so that scripts see known results. The script fake
 * forwards function refs to the Lua state a test stores in its state field. The device fake hands
 * back whatever device pointer a test assigns to it.
 */
#pragma once
// Service stand-ins for binding tests: they record what reaches them.
#include <lua.hpp>

#include <string>
#include <vector>

#include "interf/IDeviceService.h"
#include "interf/IJotletSaveService.h"
#include "interf/IScriptService.h"
#include "interf/IWebdavService.h"
#include "script/FunctionRefs.h"

namespace fakes {

// Service stand-ins that record what reaches them.
class ServiceBase {
 public:
  // GetRouter returns this only for the script and device fakes. The save and WebDAV fakes return
  // nullptr whatever is stored here.
  router::IRouter* router = nullptr;
  // Tests compare the whole vector, so the exact text of each entry matters, down to single spaces
  // and the "null" markers.
  std::vector<std::string> calls;
};

class FakeScriptService final : public service::IScriptService, public ServiceBase {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string, nlohmann::json) override {}
  router::IRouter* GetRouter() override { return router; }
  void RegisterRouter(std::string topic) override { calls.push_back("register " + topic); }
  void SetActiveEnvironment(std::string) override {}
  std::string GetActiveEnvironment() const override { return ""; }
  void DoString(std::string&) override {}
  void DoFile(std::string) override {}
  lua_State* GetState() override { return state; }
  void CheckState() override {}
  void Tick() override {}
  // Uses the state field, so a test must set state before a script creates a function ref; until
  // then null is passed on.
  int RefScriptFunction(int index) override { return script::RefScriptFunction(state, index); }
  void PushScriptFunction(int id) override { script::PushScriptFunction(state, id); }
  bool CallWindowScript(const service::WindowScriptCall&, std::string*) override { return true; }
  // Set by the test to the Lua state it runs, so GetState, RefScriptFunction and
  // PushScriptFunction all work on that one state.
  lua_State* state = nullptr;
};

class FakeDeviceService final : public service::IDeviceService, public ServiceBase {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string, nlohmann::json) override {}
  router::IRouter* GetRouter() override { return router; }
  void RegisterRouter(std::string) override {}
  void init() override { calls.push_back("init"); }
  data::IDataSourceDevice* getCurrentDevice() override { return device; }
  // The same pointer twice, so a script sees a two-element list (both null while device is unset).
  std::vector<data::IDataSourceDevice*> enumDevices() override { return {device, device}; }
  bool createWebdavDevice(const std::string& account, const std::string& url, const std::string& password) override {
    calls.push_back("create " + account + " " + url + " " + password);
    // Always reports failure after recording, so a script can check how it handles a refused
    // creation.
    return false;
  }
  int addWebdavDevice(const std::string& account, const std::string& url, const std::string& password,
                      std::function<void(const std::string&)> done) override {
    calls.push_back("add " + account + " " + url + " " + password);
    // The completion callback runs synchronously, before the id is returned, always with
    // "refused". The id is always 7.
    done("refused");
    return 7;
  }
  void cancelWebdavCheck(int id) override { calls.push_back("cancel " + std::to_string(id)); }
  // Records only whether a device arrived: "switch" or "switch null".
  void switchDevice(data::IDataSourceDevice* to) override { calls.push_back(to ? "switch" : "switch null"); }
  // Deletion succeeds only for the folder "gone". Every other name returns false.
  bool deleteDevice(const std::string& folder) override { return folder == "gone"; }
  data::IDataSourceDevice* device = nullptr;
};

class FakeSaveService final : public service::IJotletSaveService, public ServiceBase {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string, nlohmann::json) override {}
  router::IRouter* GetRouter() override { return nullptr; }
  void RegisterRouter(std::string) override {}
  void addSaveTask(data::IDataSourceDevice* device, const std::string& path, const std::string& content) override {
    // An empty path and empty content give "save  ", with two trailing spaces. A null device gives
    // the "save null " prefix.
    calls.push_back(std::string(device ? "save " : "save null ") + path + " " + content);
  }
};

class FakeWebdavService final : public service::IWebdavService, public ServiceBase {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  void Exit(std::string) override {}
  void OnRouteMessage(std::string, nlohmann::json) override {}
  router::IRouter* GetRouter() override { return nullptr; }
  void RegisterRouter(std::string topic) override { calls.push_back("register " + topic); }
  void init() override {}
  void createFolder(const std::string& root, const std::string& path) override { calls.push_back("mkdir " + root + " " + path); }
  void addUploadFile(const std::string&, const std::string&) override {}
  void deleteRemoteFile(const std::string&, const std::string&) override {}
  void renameRemoteFile(const std::string&, const std::string&, const std::string&) override {}
  void downloadFile(const std::string&, const std::string& path, bool notify) override {
    // notify false, which includes a Lua nil converted to false, records just "download <path>".
    calls.push_back("download " + path + (notify ? " notify" : ""));
  }
  void updateRemoteModifyTime(const std::string&, const std::string&, int64_t time) override {
    // The value is recorded as the integer that arrived. A script value of 12.9 shows up as "time
    // 12".
    calls.push_back("time " + std::to_string(time));
  }
  // 2^40 = 1099511627776 does not fit in 32 bits. A script reading it back as 1099511627776.0
  // shows that the full width reached Lua.
  uint64_t queryRemoteModifyTime(const std::string&, const std::string&) override { return 1ull << 40; }
  void updateListedCopy(const std::string&, const std::string&, const std::string&, int64_t, uint64_t) override {}
  void notePlaceholder(const std::string&, const std::string&) override {}
  std::string remoteState(const std::string&, const std::string&) override { return "same"; }
  std::vector<std::string> conflictedNotes(const std::string&) override { return {}; }
  void holdServerCopy(const std::string&, const std::string&) override {}
  std::string heldCopyText(const std::string&, const std::string&) override { return {}; }
  bool takeServerCopy(const std::string&, const std::string&) override { return false; }
  // Always hands out action id 1.
  uint64_t prepareAction(Remote, const std::string&, const std::string&, const std::string&) override { return 1; }
  void settleAction(uint64_t, bool) override {}
  void dropDevice(const std::string&) override {}
  void startWorkers() override {}
};

}  // namespace fakes
