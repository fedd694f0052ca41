#pragma once
// The WebDAV action queue. Every queued action is also recorded in the key-value list
// "webdav_actions" and its record removed once the action is finished, so actions left by a run
// that ended early are carried out when the next run starts. One worker performs them in order;
// failures that may pass (no answer, 5xx, 408, 429) are retried with a growing pause until they
// succeed or the worker is stopped. Remote modification times live under "modify_time_" keys.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "data/WebdavAccountInfo.h"
#include "interf/IWebdavService.h"
#include "services/WebdavAction.h"
#include "webdav/WebdavClient.h"

class RedisDB;

namespace interf {
class Sandbox;
}

namespace service {

class WebdavService : public IWebdavService {
 public:
  struct Settings {
    RedisDB* store = nullptr;  // the process-wide store when null
    std::chrono::milliseconds firstRetryDelay{1000};
    std::chrono::milliseconds maxRetryDelay{60000};
  };

  static constexpr char kActionList[] = "webdav_actions";
  static constexpr char kModifyTimePrefix[] = "modify_time_";

  // Opens the store, takes up the records left by an earlier run and starts the worker.
  WebdavService(interf::Sandbox* sandbox, router::IRouter* router);
  WebdavService(interf::Sandbox* sandbox, router::IRouter* router, Settings settings);
  // Stops the worker; records still queued stay in the store for the next run.
  ~WebdavService();
  WebdavService(const WebdavService&) = delete;
  WebdavService& operator=(const WebdavService&) = delete;

  bool Start() override;
  void Stop() override;
  void Exit(std::string reason) override;
  void OnRouteMessage(std::string topic, nlohmann::json value) override;
  router::IRouter* GetRouter() override;
  void RegisterRouter(std::string topic) override;

  void init() override;
  void createFolder(const std::string& deviceRoot, const std::string& relativePath) override;
  void addUploadFile(const std::string& deviceRoot, const std::string& relativePath) override;
  void deleteRemoteFile(const std::string& deviceRoot, const std::string& relativePath) override;
  void renameRemoteFile(const std::string& deviceRoot, const std::string& relativePath,
                        const std::string& newRelativePath) override;
  void downloadFile(const std::string& deviceRoot, const std::string& relativePath, bool notify) override;
  void updateRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath, int64_t time) override;
  uint64_t queryRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath) override;

  // Ends the worker: a transfer in progress is aborted and stays queued. Idempotent; also run in
  // the orderly exit, before the transfer library is cleaned up.
  void StopWorker();
  // Actions queued and not yet finished.
  size_t pendingActions();
  // Blocks until no action is pending or the time is up; true when none is.
  bool waitUntilIdle(std::chrono::milliseconds timeout);

 private:
  // What became of one action.
  struct Outcome {
    bool success = false;
    long status = 0;      // last HTTP status; 0 when no request was answered
    bool retry = false;   // a failure that may pass
  };
  struct Queued {
    WebdavAction action;
    bool persisted;  // its record is in "webdav_actions"
  };
  struct Worker {
    std::mutex mutex;  // guards the fields below and the changes of "webdav_actions"
    std::condition_variable wake;
    std::condition_variable drained;  // signalled when the queue becomes empty
    std::deque<Queued> queue;  // front: the action in progress
    bool running = true;
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    std::mutex joinMutex;
    void Stop();
  };

  void addAction(WebdavAction action);
  void workerLoop();
  // The action's final outcome, or nothing when the worker was stopped first.
  std::optional<Outcome> performUntilFinal(const WebdavAction& action);
  Outcome processAction(const WebdavAction& action);
  // Where the file of an upload went on the device when it is no longer at its path: the path carried
  // through the renames queued after the upload; nothing when a later delete removes it.
  std::optional<std::string> uploadSource(const WebdavAction& action, const std::string& relative);
  void announce(const WebdavAction& action, const Outcome& outcome);
  // A device folder's account with a client for it; "config.json" is read again only when it changed.
  struct Account {
    std::string stamp;  // identity, size and time of the file it was read from
    data::WebdavAccountInfo info;
    std::shared_ptr<const WebDAV::Client> client;
  };
  // Null when the account cannot be read. Valid until the next call.
  const Account* accountOf(const std::string& deviceRoot);

  interf::Sandbox* sandbox_;
  router::IRouter* router_;
  Settings settings_;
  RedisDB* store_;
  std::shared_ptr<Worker> worker_;
  std::map<std::string, Account> accounts_;  // by device folder; worker thread only
};

}  // namespace service
