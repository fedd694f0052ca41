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

// Statuses of a failure that may pass when the request is sent again.
bool Repeatable(long status) {
  switch (status) {
    case 408:
    case 409:
    case 423:
    case 429:
      return true;
    default:
      return status >= 500 && status <= 599;
  }
}

// The answers of a PUT whose folder is missing: Apache, lighttpd 409, nginx 500, rclone 404.
bool MayLackParent(long status) { return status == 404 || status == 409 || status == 500; }

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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

void WebdavService::Shared::Stop() {
  std::vector<std::thread*> threads;
  {
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    abort->store(true);
    for (auto& [root, device] : devices) {
      device->wake.notify_all();
      threads.push_back(&device->thread);
    }
  }
  // Devices are never removed, so the threads stay where they are.
  std::lock_guard<std::mutex> joining(joinMutex);
  for (std::thread* thread : threads)
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
}

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router)
    : WebdavService(sandbox, router, Settings()) {}

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router, Settings settings)
    : sandbox_(sandbox), router_(router), settings_(settings), store_(settings.store), shared_(std::make_shared<Shared>()) {
  if (!store_) {
    PathHelper::createWriteDirectory("data");
    store_ = RedisDB::GetInstance();
  }
  // Take up what an earlier run left: the records are in queueing order, oldest first. A record may
  // stand for an action that already ran (a kill before its record left, or a repaired database that
  // brought back removed records); every action is safe to carry out again.
  const int64_t count = store_->llen(kActionList);
  std::vector<Entry> resumed;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (count > 0) {
      std::vector<std::string> records;
      store_->lrange(kActionList, 0, static_cast<int32_t>(count - 1), records);
      for (uint64_t i = 0; i < records.size(); ++i) {
        if (WebdavAction::IsFinishedMarker(records[i])) {
          shared_->finishedEarly.insert(i);
          continue;
        }
        std::optional<WebdavAction> action = WebdavAction::FromRecord(records[i]);
        if (!action) {
          LOG_ERROR("dropping an unreadable WebDAV action record");
          shared_->finishedEarly.insert(i);
          continue;
        }
        resumed.push_back({std::move(*action), i, true, {}, {}});
      }
      shared_->nextRecord = records.size();
      // Markers and unreadable records at the old end leave at once.
      while (shared_->finishedEarly.erase(shared_->firstRecord)) {
        if (store_->rpop(kActionList) != 0) LOG_ERROR("cannot remove a finished WebDAV action record");
        ++shared_->firstRecord;
      }
      if (!resumed.empty()) LOG_INFO("resuming %zu WebDAV actions left by an earlier run", resumed.size());
    }
  }
  for (Entry& entry : resumed) enqueue(std::move(entry));
  AddOrderlyExitHook("stop the WebDAV workers", [weak = std::weak_ptr<Shared>(shared_)] {
    if (auto shared = weak.lock()) shared->Stop();
  });
}

WebdavService::~WebdavService() { shared_->Stop(); }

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

void WebdavService::StopWorker() { shared_->Stop(); }

size_t WebdavService::pendingActions() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->pending;
}

bool WebdavService::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->drained.wait_for(lock, timeout, [&] { return shared_->pending == 0; });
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
  Entry entry{std::move(action), std::nullopt, false, {}, {}};
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (store_->lpush(kActionList, *record) == 0) entry.record = shared_->nextRecord++;
    else LOG_ERROR("cannot record a WebDAV action; it is lost if the program ends first");
  }
  enqueue(std::move(entry));
}

void WebdavService::enqueue(Entry entry) {
  if (!pathguard::NormalizeRelative(entry.action.relativePath, entry.path)) entry.path.clear();
  if (!pathguard::NormalizeRelative(entry.action.newRelativePath, entry.target)) entry.target.clear();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const std::string root = WithoutTrailingSeparators(entry.action.deviceRoot);
  std::unique_ptr<Device>& slot = shared_->devices[root];
  if (!slot) {
    slot = std::make_unique<Device>();
    slot->root = root;
  }
  Device& device = *slot;
  device.queue.push_back(std::move(entry));
  ++shared_->pending;
  if (!device.thread.joinable() && shared_->running) device.thread = std::thread([this, &device] { workerLoop(device); });
  device.wake.notify_all();
}

void WebdavService::workerLoop(Device& device) {
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> lock(shared.mutex);
  for (;;) {
    device.wake.wait(lock, [&] { return !shared.running || !device.queue.empty(); });
    if (!shared.running) return;
    // Only this thread removes from the queue and appending moves no element, so the front stays put
    // while the lock is released.
    const WebdavAction& action = device.queue.front().action;
    lock.unlock();
    const std::optional<Outcome> outcome = performUntilFinal(device, action);
    lock.lock();
    if (!outcome) return;  // stopped: the record stays for the next run
    if (outcome->parked) park(device, action);
    finishRecord(device.queue.front());
    const WebdavAction finished = std::move(device.queue.front().action);
    device.queue.pop_front();
    if (--shared.pending == 0) shared.drained.notify_all();
    lock.unlock();
    announce(finished, *outcome);
    lock.lock();
  }
}

void WebdavService::finishRecord(const Entry& entry) {
  Shared& shared = *shared_;
  if (!entry.record) return;
  if (*entry.record != shared.firstRecord) {
    // Older records still wait: this one becomes a marker in its place.
    const std::optional<std::string> marker = entry.action.ToFinishedMarker();
    if (!marker || store_->lset(kActionList, static_cast<int64_t>(*entry.record - shared.firstRecord), *marker) != 0)
      LOG_ERROR("cannot mark a finished WebDAV action in the store; it will run again");
    shared.finishedEarly.insert(*entry.record);
    return;
  }
  do {
    if (store_->rpop(kActionList) != 0) LOG_ERROR("cannot remove a finished WebDAV action from the store; it will run again");
    ++shared.firstRecord;
  } while (shared.finishedEarly.erase(shared.firstRecord));
}

bool WebdavService::parkedWith(const Device& device) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const Entry& entry = device.queue.front();
  for (const std::string& parked : device.parked) {
    for (const std::string* p : {&entry.path, &entry.target})
      if (!p->empty() && (Covers(parked, *p) || Covers(*p, parked))) return true;
  }
  return false;
}

void WebdavService::park(Device& device, const WebdavAction& action) {
  // Under the lock.
  for (const std::string* p : {&action.relativePath, &action.newRelativePath}) {
    std::string normalized;
    if (pathguard::NormalizeRelative(*p, normalized) && !normalized.empty()) device.parked.push_back(normalized);
  }
  const std::optional<std::string> record = action.ToRecord();
  if (!record || store_->lpush(kFailedList, *record) != 0)
    LOG_ERROR("cannot keep the failed WebDAV action on %s in the store", action.relativePath.c_str());
  LOG_WARN("WebDAV action %d on %s parked in %s", action.actionType, action.relativePath.c_str(), kFailedList);
}

std::optional<WebdavService::Outcome> WebdavService::performUntilFinal(Device& device, const WebdavAction& action) {
  Shared& shared = *shared_;
  if (parkedWith(device)) return Outcome{false, 0, true};
  std::chrono::milliseconds pause = settings_.firstRetryDelay;
  int attempts = 0;
  bool madeParents = false;
  for (;;) {
    const Attempt attempt = processAction(device, action);
    const WebDAV::Result& result = attempt.result;
    if (result.ok || attempt.refused || result.local) return Outcome{result.ok, result.status, false};
    if (!madeParents && ((action.actionType == WebdavAction::kUpload && MayLackParent(result.status)) ||
                         (action.actionType == WebdavAction::kCreateFolder && result.status == 409))) {
      // An item in a folder the server lacks: make the folders once and try again.
      madeParents = true;
      std::string relative;
      const Account* account = accountOf(device);
      if (account && pathguard::NormalizeRelative(action.relativePath, relative) &&
          relative.find('/') != std::string::npos &&
          account->client->makeFolder(relative.substr(0, relative.rfind('/')), true))
        continue;
    }
    // Being offline passes; a failure that repeats (a TLS or protocol failure too) is tried a few times.
    if (!result.unreachable) {
      if (result.status != 0 && !Repeatable(result.status)) return Outcome{false, result.status, false};
      if (++attempts >= settings_.maxAttempts) return Outcome{false, result.status, true};
    }
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (!shared.running) return std::nullopt;
    LOG_WARN("WebDAV action %d on %s failed (status %ld); trying again in %lld ms", action.actionType,
             action.relativePath.c_str(), result.status, static_cast<long long>(pause.count()));
    if (device.wake.wait_for(lock, pause, [&] { return !shared.running; })) return std::nullopt;
    pause = std::min(pause * 2, settings_.maxRetryDelay);
  }
}

std::optional<std::string> WebdavService::uploadSource(Device& device, const std::string& relative) {
  std::string path = relative;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // The front of the queue is this action; what follows happened later on the device.
  for (size_t i = 1; i < device.queue.size(); ++i) {
    const Entry& later = device.queue[i];
    const std::string& from = later.path;
    if (from.empty() || !Covers(from, path) || isStale(device, i)) continue;
    if (later.action.actionType == WebdavAction::kDelete) return std::nullopt;
    if (later.action.actionType == WebdavAction::kRename && !later.target.empty())
      path = later.target + path.substr(from.size());
  }
  return path;
}

bool WebdavService::isStale(const Device& device, size_t index) const {
  const Entry& entry = device.queue[index];
  const std::string& path = entry.path;
  if (!entry.resumed || path.empty()) return false;
  for (size_t i = index + 1; i < device.queue.size(); ++i) {
    const Entry& later = device.queue[i];
    for (const std::string* other : {&later.path, &later.target})
      if (!other->empty() && (Covers(*other, path) || Covers(path, *other)))
        return entry.action.actionType == WebdavAction::kDownload;
  }
  struct stat st {};
  const std::string local = pathguard::JoinInside(device.root, path);
  const bool present = !local.empty() && ::lstat(local.c_str(), &st) == 0;
  switch (entry.action.actionType) {
    case WebdavAction::kRename:
    case WebdavAction::kDelete:
      return present;
    case WebdavAction::kCreateFolder:
      return !present;
    default:
      return false;
  }
}

WebdavService::Attempt WebdavService::processAction(Device& device, const WebdavAction& action) {
  const Attempt refused{{}, true};
  std::string relative;
  if (action.actionType == 0 || !ItemPath(action.relativePath, relative)) return refused;
  const Account* account = accountOf(device);
  if (!account) {
    LOG_ERROR("no WebDAV account in %s; action %d on %s not carried out", action.deviceRoot.c_str(),
              action.actionType, relative.c_str());
    return refused;
  }
  const WebDAV::Client& client = *account->client;
  const auto fileUrl = [&] { return client.urlForLog(relative); };
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (isStale(device, 0)) {
      LOG_WARN("WebDAV action %d on %s left by an earlier run skipped: the device contradicts it", action.actionType,
               relative.c_str());
      return refused;
    }
  }

  Attempt attempt;
  switch (action.actionType) {
    case WebdavAction::kUpload: {
      if (IsAccountFile(relative)) {
        LOG_WARN("refused to upload the account file of %s", action.deviceRoot.c_str());
        return refused;
      }
      // The content comes from where the file went since: later renames move it, a later delete drops it.
      // A device changes its folder first and queues the action right after, so a file found missing
      // is looked for again a few times before the upload is given up.
      std::string local;
      for (int look = 0;; ++look) {
        const std::optional<std::string> source = uploadSource(device, relative);
        if (!source) {
          LOG_INFO("upload of %s dropped: a later action removes it", relative.c_str());
          return refused;
        }
        local = pathguard::JoinInside(action.deviceRoot, *source);
        if (IsRegularFile(local)) break;
        if (look == 4) {
          LOG_WARN("nothing to upload for %s: %s is not a file", relative.c_str(), local.c_str());
          return refused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      attempt.result = client.upload(relative, local);
      break;
    }
    case WebdavAction::kDelete:
      LOG_DEBUG("webdav service delete %s", fileUrl().c_str());
      attempt.result = client.remove(relative);
      break;
    case WebdavAction::kRename: {
      std::string target;
      if (!ItemPath(action.newRelativePath, target)) return refused;
      LOG_DEBUG("webdav service rename %s", fileUrl().c_str());
      attempt.result = client.move(relative, target);
      break;
    }
    case WebdavAction::kDownload: {
      if (IsAccountFile(relative)) {
        LOG_WARN("refused to download over the account file of %s", action.deviceRoot.c_str());
        return refused;
      }
      const std::string local = pathguard::JoinInside(action.deviceRoot, relative);
      LOG_DEBUG("webdav service download %s %s", fileUrl().c_str(), local.c_str());
      attempt.result = client.download(relative, local);
      break;
    }
    case WebdavAction::kCreateFolder:
      LOG_DEBUG("webdav create folder %s", fileUrl().c_str());
      attempt.result = client.makeFolder(relative, false);
      break;
    default:
      return refused;
  }
  return attempt;
}

const WebdavService::Account* WebdavService::accountOf(Device& device) {
  const std::string stamp = FileStamp(device.root + "/" + AppConstants::kDeviceConfigFile);
  if (!stamp.empty() && device.account && device.account->stamp == stamp) return &*device.account;
  std::optional<data::WebdavAccountInfo> info = data::ReadWebdavAccount(device.root);
  if (!info || stamp.empty()) {
    device.account.reset();
    return nullptr;
  }
  WebDAV::Limits limits;
  limits.abort = shared_->abort;
  auto client = std::make_shared<const WebDAV::Client>(info->clientOptions(), limits);
  device.account = Account{stamp, std::move(*info), std::move(client)};
  return &*device.account;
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
