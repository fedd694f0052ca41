#pragma once
// One machine of a sync test without a screen: its own store, WebDAV service, device folder, save service and
// script state, in which the shipped entry script and note modules (notes.app, notes.sync) run over a window
// whose controls are stood in (HeadlessWindow.lua). The test types into its notes, presses F5, closes tabs and
// ends and starts the machine; the program's own sync logic does the rest.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/DataSourceDeviceWebdav.h"
#include "router/Router.h"
#include "services/JotletSaveService.h"
#include "services/ScriptService.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"
#include "support/FakeSandbox.h"

class HeadlessMachine {
 public:
  using Adjust = std::function<void(service::WebdavService::Settings&)>;

  // `folder` is the device folder (its "config.json" names the account), `store` the store's path.
  HeadlessMachine(std::string name, std::string folder, const std::string& store, Adjust adjust = {});
  ~HeadlessMachine();
  HeadlessMachine(const HeadlessMachine&) = delete;
  HeadlessMachine& operator=(const HeadlessMachine&) = delete;

  // The program starts: its services, then the window over the device (the root is listed).
  void Start();
  // The program ends as when its window closes: open notes are saved, the saves written, the queue stopped
  // (what it holds stays in the store for the next start).
  void Stop();
  bool running() const { return run_ != nullptr; }

  // Runs a chunk in the machine's script state, where `headless` is the window's stand-in: its results joined
  // by "|", or "error: " and the error text.
  std::string Run(const std::string& chunk);
  bool OpenNote(const std::string& path);
  // Types `words` at the end of the open note: "typed", "disabled" or "not open".
  std::string Type(const std::string& path, const std::string& words);
  void PressF5();
  void Close(const std::string& path);
  bool Rename(const std::string& path, const std::string& name);
  // Nothing unsaved, asked or on its way, and no action queued.
  bool Idle();
  std::string Status();
  std::string Notice();

  const std::string& name() const { return name_; }
  const std::string& folder() const { return folder_; }
  service::WebdavService& webdav() { return *run_->webdav; }
  RedisDB& store() { return *store_; }

 private:
  std::string name_, folder_;
  Adjust adjust_;
  std::unique_ptr<RedisDB> store_;
  // One run of the program: a router keeps its subscribers for good, and a listing or completion posted by a
  // run may still arrive after it ended, so each run's objects stay until the machine goes.
  struct Session {
    router::Router router;
    testsupport::ServiceMapSandbox sandbox;
    service::JotletSaveService save{&router};
    std::unique_ptr<service::WebdavService> webdav;
    std::unique_ptr<data::DataSourceDeviceWebdav> device;
    std::unique_ptr<service::ScriptService> scripts;
  };
  std::vector<std::unique_ptr<Session>> ended_;
  std::unique_ptr<Session> run_;
};

// Puts the entry script and the shipped note modules into the working folder, once per process.
void UseShippedNoteScripts();
