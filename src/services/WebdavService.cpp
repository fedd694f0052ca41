#include "services/WebdavService.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common/AppConstants.h"
#include "common/ExitHooks.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "data/WebdavAccountInfo.h"
#include "router/IRouter.h"
#include "storage/RedisDB.h"
#include "thread/NoteThread.h"
#include "webdav/WebdavClient.h"

namespace service {
namespace {

// Statuses of a failure that may pass on its own: the request can be sent again later.
bool MayPass(long status) {
  switch (status) {
    case 0:  // no answer: no connection, a dropped reply, a time-out
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

// `path` is `folder` itself or lies inside it (both normalised relative paths).
bool Covers(const std::string& folder, const std::string& path) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// A relative path that names an item below the root, normalised; refused paths log WARN.
bool ItemPath(const std::string& relative, std::string& normalized) {
  if (pathguard::NormalizeRelative(relative, normalized) && !normalized.empty()) return true;
  LOG_WARN("refused remote path \"%s\"", relative.c_str());
  return false;
}

bool IsAccountFile(const std::string& normalized) { return normalized == AppConstants::kDeviceConfigFile; }

// What tells a file's versions apart: identity, size and modification time; "" when it cannot be read.
std::string FileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const uint64_t fields[] = {st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size),
                             static_cast<uint64_t>(st.st_mtim.tv_sec), static_cast<uint64_t>(st.st_mtim.tv_nsec)};
  return std::string(reinterpret_cast<const char*>(fields), sizeof fields);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The URL without user name and password, for log lines.
std::string ForLog(const std::string& url) {
  std::string out = url;
  if (CURLU* parsed = curl_url()) {
    char* text = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      curl_url_set(parsed, CURLUPART_USER, nullptr, 0);
      curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0);
      if (curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK) out = text;
    } else {
      out = "(unreadable URL)";
    }
    curl_free(text);
    curl_url_cleanup(parsed);
  }
  return out;
}

const char* TopicOf(int actionType) {
  switch (actionType) {
    case WebdavAction::kUpload:
      return WebdavTopics::kUploadComplete;
    case WebdavAction::kDelete:
      return WebdavTopics::kDeleteComplete;
    case WebdavAction::kRename:
      return WebdavTopics::kRenameComplete;
    case WebdavAction::kDownload:
      return WebdavTopics::kDownloadComplete;
    default:
      return nullptr;
  }
}

}  // namespace

void WebdavService::Worker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    abort->store(true);
  }
  wake.notify_all();
  std::lock_guard<std::mutex> joining(joinMutex);
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router)
    : WebdavService(sandbox, router, Settings()) {}

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router, Settings settings)
    : sandbox_(sandbox), router_(router), settings_(settings), store_(settings.store), worker_(std::make_shared<Worker>()) {
  if (!store_) {
    PathHelper::createWriteDirectory("data");
    store_ = RedisDB::GetInstance();
  }
  // Take up what an earlier run left: the records are in queueing order, oldest first.
  const int64_t count = store_->llen(kActionList);
  if (count > 0) {
    std::vector<std::string> records;
    store_->lrange(kActionList, 0, static_cast<int32_t>(count - 1), records);
    LOG_INFO("resuming %zu WebDAV actions left by an earlier run", records.size());
    for (const std::string& record : records) {
      std::optional<WebdavAction> action = WebdavAction::FromRecord(record);
      if (!action) {
        // Kept as a placeholder so that its record leaves the list in turn.
        LOG_ERROR("dropping an unreadable WebDAV action record");
        action.emplace();
      }
      worker_->queue.push_back({std::move(*action), true});
    }
  }
  worker_->thread = std::thread([this] { workerLoop(); });
  AddOrderlyExitHook("stop the WebDAV worker", [weak = std::weak_ptr<Worker>(worker_)] {
    if (auto worker = weak.lock()) worker->Stop();
  });
}

WebdavService::~WebdavService() { worker_->Stop(); }

bool WebdavService::Start() {
  init();
  return true;
}

void WebdavService::Stop() {}

void WebdavService::Exit(std::string /*reason*/) {}

void WebdavService::OnRouteMessage(std::string /*topic*/, nlohmann::json /*value*/) {}

router::IRouter* WebdavService::GetRouter() { return router_; }

void WebdavService::RegisterRouter(std::string /*topic*/) {}

void WebdavService::init() {}

void WebdavService::StopWorker() { worker_->Stop(); }

size_t WebdavService::pendingActions() {
  std::lock_guard<std::mutex> lock(worker_->mutex);
  return worker_->queue.size();
}

bool WebdavService::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(worker_->mutex);
  return worker_->drained.wait_for(lock, timeout, [&] { return worker_->queue.empty(); });
}

void WebdavService::createFolder(const std::string& deviceRoot, const std::string& relativePath) {
  addAction({WebdavAction::kCreateFolder, deviceRoot, relativePath, {}, false});
}

void WebdavService::addUploadFile(const std::string& deviceRoot, const std::string& relativePath) {
  addAction({WebdavAction::kUpload, deviceRoot, relativePath, {}, false});
}

void WebdavService::deleteRemoteFile(const std::string& deviceRoot, const std::string& relativePath) {
  addAction({WebdavAction::kDelete, deviceRoot, relativePath, {}, false});
}

void WebdavService::renameRemoteFile(const std::string& deviceRoot, const std::string& relativePath,
                                     const std::string& newRelativePath) {
  addAction({WebdavAction::kRename, deviceRoot, relativePath, newRelativePath, false});
}

void WebdavService::downloadFile(const std::string& deviceRoot, const std::string& relativePath, bool notify) {
  addAction({WebdavAction::kDownload, deviceRoot, relativePath, {}, notify});
}

void WebdavService::updateRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath,
                                           int64_t time) {
  store_->set(kModifyTimePrefix + PathHelper::concatPath(deviceRoot, relativePath), std::to_string(time));
}

uint64_t WebdavService::queryRemoteModifyTime(const std::string& deviceRoot, const std::string& relativePath) {
  const std::string text = store_->get(kModifyTimePrefix + PathHelper::concatPath(deviceRoot, relativePath));
  return std::strtoull(text.c_str(), nullptr, 0);
}

void WebdavService::addAction(WebdavAction action) {
  const std::optional<std::string> record = action.ToRecord();
  if (!record) {
    LOG_WARN("refused a WebDAV action on a path that is not UTF-8");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    const bool persisted = store_->lpush(kActionList, *record) == 0;
    if (!persisted) LOG_ERROR("cannot record a WebDAV action; it is lost if the program ends first");
    worker_->queue.push_back({std::move(action), persisted});
  }
  worker_->wake.notify_all();
}

void WebdavService::workerLoop() {
  Worker& worker = *worker_;
  std::unique_lock<std::mutex> lock(worker.mutex);
  for (;;) {
    worker.wake.wait(lock, [&] { return !worker.running || !worker.queue.empty(); });
    if (!worker.running) return;
    // Only this thread removes from the queue and appending moves no element, so the front stays put
    // while the lock is released.
    const WebdavAction& action = worker.queue.front().action;
    lock.unlock();
    const std::optional<Outcome> outcome = performUntilFinal(action);
    lock.lock();
    if (!outcome) return;  // stopped: the record stays for the next run
    if (worker.queue.front().persisted && store_->rpop(kActionList) != 0)
      LOG_ERROR("cannot remove a finished WebDAV action from the store; it will run again");
    const WebdavAction finished = std::move(worker.queue.front().action);
    worker.queue.pop_front();
    if (worker.queue.empty()) worker.drained.notify_all();
    lock.unlock();
    announce(finished, *outcome);
    lock.lock();
  }
}

std::optional<WebdavService::Outcome> WebdavService::performUntilFinal(const WebdavAction& action) {
  Worker& worker = *worker_;
  std::chrono::milliseconds pause = settings_.firstRetryDelay;
  for (;;) {
    const Outcome outcome = processAction(action);
    if (outcome.success || !outcome.retry) return outcome;
    std::unique_lock<std::mutex> lock(worker.mutex);
    if (!worker.running) return std::nullopt;
    LOG_WARN("WebDAV action %d on %s failed (status %ld); trying again in %lld ms", action.actionType,
             action.relativePath.c_str(), outcome.status, static_cast<long long>(pause.count()));
    if (worker.wake.wait_for(lock, pause, [&] { return !worker.running; })) return std::nullopt;
    pause = std::min(pause * 2, settings_.maxRetryDelay);
  }
}

std::optional<std::string> WebdavService::uploadSource(const WebdavAction& action, const std::string& relative) {
  std::string path = relative;
  std::lock_guard<std::mutex> lock(worker_->mutex);
  // The front of the queue is this action; what follows happened later on the device.
  for (size_t i = 1; i < worker_->queue.size(); ++i) {
    const WebdavAction& later = worker_->queue[i].action;
    std::string from;
    if (later.deviceRoot != action.deviceRoot || !pathguard::NormalizeRelative(later.relativePath, from) ||
        from.empty() || !Covers(from, path))
      continue;
    if (later.actionType == WebdavAction::kDelete) return std::nullopt;
    std::string to;
    if (later.actionType == WebdavAction::kRename && pathguard::NormalizeRelative(later.newRelativePath, to) &&
        !to.empty())
      path = to + path.substr(from.size());
  }
  return path;
}

WebdavService::Outcome WebdavService::processAction(const WebdavAction& action) {
  const Outcome refused;  // not successful, not retried
  std::string relative;
  if (action.actionType == 0 || !ItemPath(action.relativePath, relative)) return refused;
  const Account* account = accountOf(action.deviceRoot);
  if (!account) {
    LOG_ERROR("no WebDAV account in %s; action %d on %s not carried out", action.deviceRoot.c_str(),
              action.actionType, relative.c_str());
    return refused;
  }
  const WebDAV::Client& client = *account->client;
  const auto fileUrl = [&] { return ForLog(account->info.getFileUrl(relative)); };

  WebDAV::Result result;
  switch (action.actionType) {
    case WebdavAction::kUpload: {
      if (IsAccountFile(relative)) {
        LOG_WARN("refused to upload the account file of %s", action.deviceRoot.c_str());
        return refused;
      }
      std::string local = pathguard::JoinInside(action.deviceRoot, relative);
      if (!IsRegularFile(local)) {
        // Renamed or removed on the device since: send what the file became, if anything.
        const std::optional<std::string> source = uploadSource(action, relative);
        if (!source) return refused;
        local = pathguard::JoinInside(action.deviceRoot, *source);
      }
      if (!IsRegularFile(local)) {
        LOG_WARN("nothing to upload for %s: %s is not a file", relative.c_str(), local.c_str());
        return refused;
      }
      result = client.upload(relative, local);
      break;
    }
    case WebdavAction::kDelete:
      LOG_DEBUG("webdav service delete %s", fileUrl().c_str());
      result = client.remove(relative);
      break;
    case WebdavAction::kRename: {
      std::string target;
      if (!ItemPath(action.newRelativePath, target)) return refused;
      LOG_DEBUG("webdav service rename %s", fileUrl().c_str());
      result = client.move(relative, target);
      // Servers redirect a collection named without its trailing "/".
      if (!result && (result.status == 301 || result.status == 308)) result = client.move(relative + "/", target + "/");
      break;
    }
    case WebdavAction::kDownload: {
      if (IsAccountFile(relative)) {
        LOG_WARN("refused to download over the account file of %s", action.deviceRoot.c_str());
        return refused;
      }
      const std::string local = pathguard::JoinInside(action.deviceRoot, relative);
      LOG_DEBUG("webdav service download %s %s", fileUrl().c_str(), local.c_str());
      result = client.download(relative, local);
      break;
    }
    case WebdavAction::kCreateFolder:
      LOG_DEBUG("webdav create folder %s", fileUrl().c_str());
      result = client.makeFolder(relative, false);
      break;
    default:
      return refused;
  }
  return {result.ok, result.status, !result.ok && MayPass(result.status)};
}

const WebdavService::Account* WebdavService::accountOf(const std::string& deviceRoot) {
  const std::string stamp = FileStamp(deviceRoot + "/" + AppConstants::kDeviceConfigFile);
  const auto cached = accounts_.find(deviceRoot);
  if (!stamp.empty() && cached != accounts_.end() && cached->second.stamp == stamp) return &cached->second;
  std::optional<data::WebdavAccountInfo> info = data::ReadWebdavAccount(deviceRoot);
  if (!info || stamp.empty()) {
    accounts_.erase(deviceRoot);
    return nullptr;
  }
  WebDAV::Limits limits;
  limits.abort = worker_->abort;
  auto client = std::make_shared<const WebDAV::Client>(info->clientOptions(), limits);
  Account& account = accounts_[deviceRoot];
  account = {stamp, std::move(*info), std::move(client)};
  return &account;
}

void WebdavService::announce(const WebdavAction& action, const Outcome& outcome) {
  const char* topic = TopicOf(action.actionType);
  if (!topic || !router_) return;
  nlohmann::json payload = {{"relativePath", action.relativePath}, {"success", outcome.success},
                            {"status", outcome.status}};
  if (action.actionType == WebdavAction::kRename) payload["newRelativePath"] = action.newRelativePath;
  router::IRouter* router = router_;
  const bool posted = thread::NoteThread::PostTask(
      thread::NoteThread::UI, thread::Location("service::WebdavService::processAction"),
      [router, topic, payload = std::move(payload)] { router->Post(topic, payload); });
  if (!posted) LOG_DEBUG("UI loop not running; completion of %s not announced", action.relativePath.c_str());
}

}  // namespace service
