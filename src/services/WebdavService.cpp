#include "services/WebdavService.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/AppConstants.h"
#include "common/ExitHooks.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/TextCodec.h"
#include "data/WebdavAccountInfo.h"
#include "router/IRouter.h"
#include "storage/KVStatus.h"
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

// Finished records that may wait to leave the store together.
constexpr uint64_t kFinishedRecordsPerRemoval = 64;

// Carried out once more after it succeeded, the action changes nothing: an upload sends what the device
// holds then, a folder is made when missing.
bool RepeatableAfterKill(int actionType) {
  return actionType == WebdavAction::kUpload || actionType == WebdavAction::kCreateFolder;
}

// An account file changed by another program is noticed within this long; one written by this process at once.
constexpr std::chrono::milliseconds kAccountRecheck{500};

// A final failure is parked to be tried again later, but a move or download whose source is gone: nothing
// a later try could carry over.
bool ParkedOnFailure(const WebdavAction& action, long status) {
  const bool sourceGone = status == 404 || status == 410;
  return !(sourceGone && (action.actionType == WebdavAction::kRename || action.actionType == WebdavAction::kDownload));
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

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the device's folder shows the local change of an action recorded before it (a rename or delete whose
// path is gone, a folder that exists); an upload counts as made.
bool LocalChangeMade(const WebdavAction& action) {
  std::string relative;
  if (!pathguard::NormalizeRelative(action.relativePath, relative) || relative.empty()) return true;
  const std::string local = pathguard::JoinInside(action.deviceRoot, relative);
  struct stat st {};
  const bool present = !local.empty() && ::lstat(local.c_str(), &st) == 0;
  switch (action.actionType) {
    case WebdavAction::kRename:
    case WebdavAction::kDelete:
      return !present;
    case WebdavAction::kCreateFolder:
      return present;
    default:
      return true;
  }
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

// The server copy a local text comes from, and the local file's state when it did.
struct BaseCopy {
  std::string etag;
  int64_t modified = 0;
  uint64_t size = 0;
  uint64_t ino = 0;
  int64_t mtimeNs = 0;
  uint64_t length = 0;
};

int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<BaseCopy> ReadCopy(RedisDB& store, const std::string& key) {
  const std::string text = store.get(key);
  if (text.empty()) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  BaseCopy copy;
  copy.etag = json.value("etag", std::string());
  if (!copy.etag.empty() && !WebDAV::IsEntityTag(copy.etag)) {
    LOG_WARN("the ETag kept under %s is no entity-tag: the copy is told by its time and length", key.c_str());
    copy.etag.clear();
  }
  copy.modified = json.value("modified", int64_t{0});
  copy.size = json.value("size", uint64_t{0});
  copy.ino = json.value("ino", uint64_t{0});
  copy.mtimeNs = json.value("mtime", int64_t{0});
  copy.length = json.value("length", uint64_t{0});
  return copy;
}

// A server copy as the store keeps it.
nlohmann::json CopyJson(const std::string& etag, int64_t modified, uint64_t size) {
  return {{"etag", etag}, {"modified", modified}, {"size", size}};
}

void WriteCopy(RedisDB& store, const std::string& key, const nlohmann::json& json) {
  if (store.set(key, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) != 0)
    LOG_ERROR("cannot keep the server copy state under %s", key.c_str());
}

// Keeps the server copy a local text now comes from, with the state of the local file holding that text.
void WriteBase(RedisDB& store, const std::string& key, const WebDAV::Result& copy, const struct stat& local) {
  nlohmann::json json = CopyJson(copy.etag, copy.modified, copy.size);
  json["ino"] = static_cast<uint64_t>(local.st_ino);
  json["mtime"] = MtimeNs(local);
  json["length"] = static_cast<uint64_t>(local.st_size);
  WriteCopy(store, key, json);
}

// Two states of a server copy name the same copy: by ETag where both have one, else by time and length.
bool SameCopy(const std::string& etagA, int64_t modifiedA, uint64_t sizeA, const std::string& etagB,
              int64_t modifiedB, uint64_t sizeB) {
  if (!etagA.empty() && !etagB.empty()) return WebDAV::SameEtag(etagA, etagB);
  return modifiedA != 0 && modifiedA == modifiedB && sizeA == sizeB;
}

bool SameCopy(const BaseCopy& base, const WebDAV::Result& look) {
  return SameCopy(base.etag, base.modified, base.size, look.etag, look.modified, look.size);
}

// The local file still holds the text of the copy.
bool LocalUnchanged(const BaseCopy& base, const std::string& local) {
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0) return false;
  return static_cast<uint64_t>(st.st_ino) == base.ino && MtimeNs(st) == base.mtimeNs &&
         static_cast<uint64_t>(st.st_size) == base.length;
}

// Removes a conflict mark; looked up first, as a removal costs more than a lookup and marks are rare.
void ClearConflict(RedisDB& store, const std::string& key) {
  if (!store.get(key).empty()) store.del(key);
}

// Keys whose values move with a renamed item.
constexpr const char* kMovedPrefixes[] = {WebdavService::kEtagPrefix, WebdavService::kListedPrefix};

// The name of the empty file that tells whether a server honours If-Match.
constexpr char kProbeName[] = ".quorvel-if-match-probe";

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
  {
    std::lock_guard<std::mutex> joining(joinMutex);
    for (std::thread* thread : threads)
      if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
  std::lock_guard<std::mutex> lock(mutex);
  RemoveFinished();
}

void WebdavService::Shared::RemoveFinished() {
  if (firstRecord == storedFirst) return;
  if (store->rpop(kActionList, static_cast<int64_t>(firstRecord - storedFirst)) != 0) {
    LOG_ERROR("cannot remove finished WebDAV actions from the store; they will run again");
    return;
  }
  storedFirst = firstRecord;
}

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router)
    : WebdavService(sandbox, router, Settings()) {}

WebdavService::WebdavService(interf::Sandbox* sandbox, router::IRouter* router, Settings settings)
    : sandbox_(sandbox), router_(router), settings_(settings), store_(settings.store), shared_(std::make_shared<Shared>()) {
  if (!store_) {
    PathHelper::createWriteDirectory("data");
    store_ = RedisDB::GetInstance();
  }
  shared_->store = store_;
  // Take up what an earlier run left: the records are in queueing order, oldest first. A record may
  // stand for an action that already ran (a kill before its record left, or a repaired database that
  // brought back removed records); every action is safe to carry out again.
  const int64_t count = store_->llen(kActionList);
  std::vector<Entry> resumed, parked;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Parked actions go first: they are older than every queued action on their paths.
    const int64_t failed = store_->llen(kFailedList);
    if (failed > 0) {
      std::vector<std::string> records;
      store_->lrange(kFailedList, 0, static_cast<int32_t>(failed - 1), records);
      for (uint64_t i = 0; i < records.size(); ++i) {
        if (WebdavAction::IsFinishedMarker(records[i])) continue;
        std::optional<WebdavAction> action = WebdavAction::FromRecord(records[i]);
        if (!action) {
          LOG_ERROR("dropping an unreadable parked WebDAV action record");
          continue;
        }
        action->ready = true;
        Entry entry{std::move(*action), std::nullopt, true, {}, {}, std::nullopt, 0, false};
        entry.failedRecord = i;
        parked.push_back(std::move(entry));
      }
      shared_->failedPositions = records.size();
      shared_->failedLive = parked.size();
      if (parked.empty()) {
        store_->del(kFailedList);
        shared_->failedPositions = 0;
      } else {
        LOG_INFO("trying %zu parked WebDAV actions again", parked.size());
      }
    }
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
        // A record whose local change was under way when the run ended is carried out or dropped by what
        // the device shows now, before any action of this run changes it: later actions on its path tell
        // nothing of whether that change was made. The answer is written back, so a later start keeps it.
        if (!action->ready) {
          action->ready = true;
          const bool made = LocalChangeMade(*action);
          const std::optional<std::string> settled = made ? action->ToRecord() : action->ToFinishedMarker();
          if (!settled || store_->lset(kActionList, static_cast<int64_t>(i), *settled) != 0)
            LOG_ERROR("cannot settle a WebDAV action record left by an earlier run");
          if (!made) {
            LOG_INFO("WebDAV action %d on %s dropped: its local change was not made", action->actionType,
                     action->relativePath.c_str());
            shared_->finishedEarly.insert(i);
            continue;
          }
        }
        resumed.push_back({std::move(*action), i, true, {}, {}, std::nullopt, 0, false});
      }
      shared_->nextRecord = records.size();
      // Markers and unreadable records at the old end leave at once.
      while (shared_->finishedEarly.erase(shared_->firstRecord)) ++shared_->firstRecord;
      shared_->RemoveFinished();
      if (!resumed.empty()) LOG_INFO("resuming %zu WebDAV actions left by an earlier run", resumed.size());
    }
  }
  for (Entry& entry : parked) enqueue(std::move(entry));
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

void WebdavService::updateListedCopy(const std::string& deviceRoot, const std::string& relativePath,
                                     const std::string& etag, int64_t modified, uint64_t size) {
  WriteCopy(*store_, kListedPrefix + PathHelper::concatPath(deviceRoot, relativePath), CopyJson(etag, modified, size));
}

std::string WebdavService::remoteState(const std::string& deviceRoot, const std::string& relativePath) {
  const std::string path = PathHelper::concatPath(deviceRoot, relativePath);
  const std::optional<BaseCopy> base = ReadCopy(*store_, kEtagPrefix + path);
  if (!base) return "unknown";
  const std::optional<BaseCopy> listed = ReadCopy(*store_, kListedPrefix + path);
  const bool serverChanged =
      listed && !SameCopy(base->etag, base->modified, base->size, listed->etag, listed->modified, listed->size);
  std::string normalized;
  const std::string local = pathguard::NormalizeRelative(relativePath, normalized)
                                ? pathguard::JoinInside(deviceRoot, normalized)
                                : std::string();
  const bool localChanged = local.empty() || !LocalUnchanged(*base, local);
  if (serverChanged) return localChanged ? "both" : "server";
  return localChanged ? "local" : "same";
}

std::vector<std::string> WebdavService::conflictedNotes(const std::string& deviceRoot) {
  std::string prefix = kConflictPrefix + PathHelper::concatPath(deviceRoot, "");
  if (prefix.back() != '/') prefix += '/';
  std::vector<std::string> notes;
  for (const std::string& key : store_->keys(prefix)) notes.push_back(key.substr(prefix.size()));
  return notes;
}

void WebdavService::addAction(WebdavAction action) {
  const std::optional<std::string> record = action.ToRecord();
  if (!record) {
    LOG_WARN("refused a WebDAV action on a path that is not UTF-8");
    return;
  }
  Entry entry{std::move(action), std::nullopt, false, {}, {}, std::nullopt, 0, false};
  std::lock_guard<std::mutex> appending(shared_->appendMutex);
  if (store_->lpush(kActionList, *record) == 0) entry.record = shared_->nextRecord++;
  else LOG_ERROR("cannot record a WebDAV action; it is lost if the program ends first");
  enqueue(std::move(entry));
}

uint64_t WebdavService::prepareAction(Remote type, const std::string& deviceRoot, const std::string& relativePath,
                                      const std::string& newRelativePath) {
  WebdavAction action{static_cast<int>(type), deviceRoot, relativePath, newRelativePath, false};
  action.ready = false;
  const std::optional<std::string> record = action.ToRecord();
  if (!record) {
    LOG_WARN("refused a WebDAV action on a path that is not UTF-8");
    return 0;
  }
  Entry entry{std::move(action), std::nullopt, false, {}, {}, std::nullopt, 0, false};
  std::lock_guard<std::mutex> appending(shared_->appendMutex);
  if (store_->lpush(kActionList, *record, RedisDB::Write::synced) == 0) entry.record = shared_->nextRecord++;
  else LOG_ERROR("cannot record a WebDAV action; it is lost if the program ends first");
  entry.ticket = shared_->nextTicket++;
  const uint64_t ticket = entry.ticket;
  enqueue(std::move(entry));
  return ticket;
}

void WebdavService::settleAction(uint64_t ticket, bool changed) {
  if (ticket == 0) return;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  for (auto& [root, device] : shared_->devices) {
    for (auto it = device->queue.rbegin(); it != device->queue.rend(); ++it) {
      if (it->ticket != ticket) continue;
      it->ticket = 0;
      it->action.ready = true;
      if (changed && it->record) {
        // Not synced: a record left not ready is settled at the next start by what the device shows.
        const std::optional<std::string> record = it->action.ToRecord();
        if (!record || store_->lset(kActionList, static_cast<int64_t>(*it->record - shared_->storedFirst), *record) != 0)
          LOG_ERROR("cannot mark a WebDAV action ready in the store");
      }
      it->cancelled = !changed;
      device->wake.notify_all();
      return;
    }
  }
}

void WebdavService::dropDevice(const std::string& deviceRoot) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const auto found = shared_->devices.find(WithoutTrailingSeparators(deviceRoot));
  if (found == shared_->devices.end()) return;
  Device& device = *found->second;
  // The worker drops cancelled entries as they reach the front; a settle arriving later finds no ticket.
  for (Entry& entry : device.queue) {
    entry.cancelled = true;
    entry.action.ready = true;
    entry.ticket = 0;
  }
  for (const Entry& entry : device.parkedEntries)
    if (entry.failedRecord) unparkRecord(entry);
  const size_t dropped = device.queue.size() + device.parkedEntries.size();
  device.parkedEntries.clear();
  device.parked.clear();
  device.wake.notify_all();
  if (dropped > 0) LOG_INFO("dropped %zu WebDAV actions of the removed device %s", dropped, device.root.c_str());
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
  // The front waits while its local change is being made.
  const auto runnable = [&] { return !shared.running || (!device.queue.empty() && device.queue.front().action.ready); };
  for (;;) {
    retryParkedOnAccountChange(device);
    if (device.parkedEntries.empty()) device.wake.wait(lock, runnable);
    else if (!device.wake.wait_for(lock, settings_.accountCheckInterval, runnable)) continue;
    if (!shared.running) return;
    if (device.queue.front().cancelled) {
      if (device.queue.front().failedRecord) unparkRecord(device.queue.front());
      finishRecord(device.queue.front(), false);
      device.queue.pop_front();
      if (--shared.pending == 0) shared.drained.notify_all();
      continue;
    }
    // Only this thread removes from the queue or adds in front, and appending moves no element, so the
    // front stays put while the lock is released.
    const WebdavAction& action = device.queue.front().action;
    // Run again after a kill, an upload before a download of its path would send the older text over the
    // newer: finished records leave before any other action than an upload or folder creation starts.
    if (!RepeatableAfterKill(action.actionType)) shared.RemoveFinished();
    lock.unlock();
    const std::optional<Outcome> outcome = performUntilFinal(device, action);
    lock.lock();
    if (!outcome) return;  // stopped: the record stays for the next run
    Entry& done = device.queue.front();
    if (outcome->parked && !done.cancelled) park(device, done, outcome->status, outcome->reason);
    else if (done.failedRecord) unparkRecord(done);
    finishRecord(done, outcome->success && !done.cancelled);
    const WebdavAction finished = std::move(done.action);
    device.queue.pop_front();
    // An idle device leaves no finished record behind.
    if (device.queue.empty()) shared.RemoveFinished();
    if (--shared.pending == 0) shared.drained.notify_all();
    lock.unlock();
    announce(finished, *outcome);
    lock.lock();
  }
}

void WebdavService::retryParkedOnAccountChange(Device& device) {
  if (device.parkedEntries.empty() ||
      FileVersionStamp(device.root + "/" + AppConstants::kDeviceConfigFile) == device.parkedStamp)
    return;
  LOG_INFO("account of %s changed: trying %zu parked WebDAV actions again", device.root.c_str(),
           device.parkedEntries.size());
  for (auto it = device.parkedEntries.rbegin(); it != device.parkedEntries.rend(); ++it) {
    device.queue.push_front(std::move(*it));
    ++shared_->pending;
  }
  device.parkedEntries.clear();
  device.parked.clear();
  // The file changed: its account is read again before the next try, even when this process's write of it
  // has not been counted yet.
  if (device.account) device.account->checked = {};
}

void WebdavService::finishRecord(const Entry& entry, bool succeeded) {
  Shared& shared = *shared_;
  if (!entry.record) return;
  if (*entry.record != shared.firstRecord) {
    // Older records still wait: this one becomes a marker in its place.
    const std::optional<std::string> marker = entry.action.ToFinishedMarker();
    if (!marker || store_->lset(kActionList, static_cast<int64_t>(*entry.record - shared.storedFirst), *marker) != 0)
      LOG_ERROR("cannot mark a finished WebDAV action in the store; it will run again");
    shared.finishedEarly.insert(*entry.record);
    return;
  }
  do ++shared.firstRecord;
  while (shared.finishedEarly.erase(shared.firstRecord));
  if (!succeeded || !RepeatableAfterKill(entry.action.actionType) ||
      shared.firstRecord - shared.storedFirst >= kFinishedRecordsPerRemoval)
    shared.RemoveFinished();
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

void WebdavService::park(Device& device, Entry& entry, long status, const std::string& reason) {
  const WebdavAction& action = entry.action;
  if (status != 0) entry.action.status = status;
  entry.action.reason = status != 0 ? std::string() : reason;
  for (const std::string* p : {&action.relativePath, &action.newRelativePath}) {
    std::string normalized;
    if (pathguard::NormalizeRelative(*p, normalized) && !normalized.empty()) device.parked.push_back(normalized);
  }
  const std::optional<std::string> record = action.ToRecord();
  int stored = storage::kFailed;
  if (record && entry.failedRecord) {
    stored = store_->lset(kFailedList, static_cast<int64_t>(*entry.failedRecord), *record, RedisDB::Write::synced);
  } else if (record) {
    stored = store_->lpush(kFailedList, *record, RedisDB::Write::synced);
    if (stored == storage::kOk) {
      entry.failedRecord = shared_->failedPositions++;
      ++shared_->failedLive;
    }
  }
  if (stored != storage::kOk)
    LOG_ERROR("cannot keep the failed WebDAV action on %s in the store", action.relativePath.c_str());
  if (device.parkedEntries.empty()) device.parkedStamp = device.account ? device.account->stamp : std::string();
  device.parkedEntries.push_back(entry);
  if (action.status == 0 && !action.reason.empty())
    LOG_WARN("WebDAV action %d on %s parked in %s: %s", action.actionType, action.relativePath.c_str(), kFailedList,
             action.reason.c_str());
  else
    LOG_WARN("WebDAV action %d on %s parked in %s (status %ld)", action.actionType, action.relativePath.c_str(),
             kFailedList, action.status);
}

void WebdavService::unparkRecord(const Entry& entry) {
  Shared& shared = *shared_;
  const std::optional<std::string> marker = entry.action.ToFinishedMarker();
  if (!marker || store_->lset(kFailedList, static_cast<int64_t>(*entry.failedRecord), *marker) != 0)
    LOG_ERROR("cannot mark a parked WebDAV action as done; it will be tried again");
  if (--shared.failedLive == 0) {
    store_->del(kFailedList);
    shared.failedPositions = 0;
  }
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
    // An aborted transfer is no answer: the action stays queued for the next run.
    if (result.aborted) return std::nullopt;
    if (!result.ok) {
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.running) return std::nullopt;
    }
    if (result.ok || attempt.refused || result.local) return Outcome{result.ok, result.status, false, result.reason};
    if (action.actionType == WebdavAction::kUpload && result.status == 412) {
      // The server holds a copy this device has not seen: the caller keeps both texts. While the program ends
      // nobody would, so the upload stays queued and meets the same answer at the next start.
      std::string relative;
      if (pathguard::NormalizeRelative(action.relativePath, relative))
        store_->set(kConflictPrefix + PathHelper::concatPath(action.deviceRoot, relative), "1");
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.running) return std::nullopt;
      return Outcome{false, 412, false};
    }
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
    // Being offline passes; a failure that may pass is tried a few times; any other answer is final.
    if (!result.unreachable) {
      const bool mayPass = result.interrupted || result.status == 0 || Repeatable(result.status);
      if (!mayPass) return Outcome{false, result.status, ParkedOnFailure(action, result.status), result.reason};
      if (++attempts >= settings_.maxAttempts) return Outcome{false, result.status, true, result.reason};
    }
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (!shared.running) return std::nullopt;
    LOG_WARN("WebDAV action %d on %s failed (status %ld); trying again in %lld ms", action.actionType,
             action.relativePath.c_str(), result.status, static_cast<long long>(pause.count()));
    if (action.actionType == WebdavAction::kUpload) announceRetry(action, result.status);
    const auto stop = [&] { return !shared.running || device.queue.front().cancelled; };
    if (device.wake.wait_for(lock, pause, stop)) {
      if (!shared.running) return std::nullopt;
      return Outcome{false, result.status, false};  // its device was removed
    }
    pause = std::min(pause * 2, settings_.maxRetryDelay);
  }
}

std::optional<std::string> WebdavService::uploadSource(Device& device, const std::string& relative) {
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> lock(shared.mutex);
  for (;;) {
    std::string path = relative;
    bool moving = false;
    // The front of the queue is this action; what follows happened later on the device.
    for (size_t i = 1; i < device.queue.size() && !moving; ++i) {
      const Entry& later = device.queue[i];
      const std::string& from = later.path;
      const int type = later.action.actionType;
      // Only renames and deletes move the file; a change not made has not moved it.
      if (type != WebdavAction::kRename && type != WebdavAction::kDelete) continue;
      if (later.cancelled || from.empty() || !Covers(from, path)) continue;
      if (!later.action.ready) {
        // A rename or delete still being made moves the file at any moment: it is waited for below.
        moving = true;
        continue;
      }
      if (isStale(device, i)) continue;
      if (type == WebdavAction::kDelete) return std::nullopt;
      if (type == WebdavAction::kRename && !later.target.empty()) path = later.target + path.substr(from.size());
    }
    if (!moving || !shared.running) return path;
    // Settling the change wakes the device's worker.
    device.wake.wait(lock);
  }
}

bool WebdavService::isStale(const Device& device, size_t index) const {
  const Entry& entry = device.queue[index];
  const std::string& path = entry.path;
  if (!entry.resumed || path.empty()) return false;
  for (size_t i = index + 1; i < device.queue.size(); ++i) {
    const Entry& later = device.queue[i];
    if (later.cancelled) continue;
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
    Attempt noAccount = refused;
    noAccount.result.reason = "the account of the device cannot be read";
    return noAccount;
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
      // A change queued without being prepared is made first and queued right after, so a file found
      // missing is looked for again a few times before the upload is given up; one moved between the look
      // and the read is looked for again where it went.
      for (int look = 0;; ++look) {
        const std::optional<std::string> source = uploadSource(device, relative);
        if (!source) {
          LOG_INFO("upload of %s dropped: a later action removes it", relative.c_str());
          return refused;
        }
        const std::string local = pathguard::JoinInside(action.deviceRoot, *source);
        // The client opens the file itself; it is looked at here only when that failed.
        if (look == 0 || IsRegularFile(local)) {
          attempt.result = conditionalUpload(device, relative, local);
          if (!attempt.result.local || IsRegularFile(local)) break;
        }
        if (look == 4) {
          LOG_WARN("nothing to upload for %s: %s is not a file", relative.c_str(), local.c_str());
          return refused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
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
      if (attempt.result) {
        // The moved copies keep what they were: their states follow them.
        const std::string from = PathHelper::concatPath(action.deviceRoot, relative);
        const std::string to = PathHelper::concatPath(action.deviceRoot, target);
        for (const char* prefix : kMovedPrefixes) {
          for (const std::string& key : store_->keys(prefix + from)) {
            const std::string rest = key.substr(std::strlen(prefix) + from.size());
            if (!rest.empty() && rest[0] != '/') continue;
            store_->set(prefix + to + rest, store_->get(key));
            store_->del(key);
          }
        }
      }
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
      struct stat st {};
      if (attempt.result && ::stat(local.c_str(), &st) == 0) {
        WriteBase(*store_, kEtagPrefix + PathHelper::concatPath(action.deviceRoot, relative), attempt.result, st);
        ClearConflict(*store_, kConflictPrefix + PathHelper::concatPath(action.deviceRoot, relative));
      }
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

std::optional<bool> WebdavService::honoursIfMatch(Device& device, Account& account, WebDAV::Result& failure) {
  if (account.honoursIfMatch) return account.honoursIfMatch;
  const std::string key = kConditionalPrefix + device.root;
  const std::string known = store_->get(key);
  const std::string url = account.info.url;
  if (known.size() == url.size() + 2 && known.compare(0, url.size(), url) == 0 && known[url.size()] == '\n')
    return account.honoursIfMatch = known.back() == '1';
  // An empty file sent on a condition no copy meets: a server that honours it answers 412 and writes nothing;
  // one that ignores it writes the file, which goes again at once.
  std::string empty = (std::filesystem::temp_directory_path() / "quorvel-probe-XXXXXX").string();
  const int fd = ::mkstemp(empty.data());
  if (fd < 0) return false;
  ::close(fd);
  WebDAV::Condition never;
  never.ifMatch = "\"quorvel-no-such-copy\"";
  const WebDAV::Result result = account.client->upload(kProbeName, empty, never);
  ::unlink(empty.c_str());
  if (result.status == 412) {
    store_->set(key, url + "\n1");
    LOG_INFO("the server of %s honours If-Match", device.root.c_str());
    return account.honoursIfMatch = true;
  }
  if (result) {
    if (!account.client->remove(kProbeName))
      LOG_WARN("the server of %s did not let the file %s be deleted: it stays on the server (empty)",
               device.root.c_str(), kProbeName);
    store_->set(key, url + "\n0");
    LOG_INFO("the server of %s ignores If-Match: each upload looks at the server's copy first", device.root.c_str());
    return account.honoursIfMatch = false;
  }
  // No answer (offline, cut off, a failure that may pass): asked again with the next upload. Any other refusal
  // tells nothing of If-Match; the upload looks at the server's copy first meanwhile.
  if (result.unreachable || result.interrupted || result.status == 0 || Repeatable(result.status)) {
    failure = result;
    return std::nullopt;
  }
  return false;
}

WebDAV::Result WebdavService::conditionalUpload(Device& device, const std::string& relative, const std::string& local) {
  if (!accountOf(device)) return {};
  Account& account = *device.account;
  const std::shared_ptr<const WebDAV::Client> client = account.client;
  if (!settings_.conditionalUploads) return client->upload(relative, local);
  const std::string key = kEtagPrefix + PathHelper::concatPath(device.root, relative);
  const std::optional<BaseCopy> base = ReadCopy(*store_, key);
  WebDAV::Condition condition;
  if (base) condition.ifMatch = base->etag;
  else condition.ifNoneMatch = true;
  WebDAV::Result failure;
  const std::optional<bool> answer = honoursIfMatch(device, account, failure);
  if (!answer) return failure;
  const bool honoured = *answer;
  // The conflict the server would answer, found by a look where the server would not.
  const auto conflict = [](const WebDAV::Result& look) {
    WebDAV::Result result = look;
    result.ok = false;
    result.status = 412;
    return result;
  };
  if (!honoured || (base && base->etag.empty())) {
    const WebDAV::Result look = client->exists(relative);
    const bool gone = !look && (look.status == 404 || look.status == 410);
    if (!look && !gone) return look;
    if (look && (!base || !SameCopy(*base, look))) return conflict(look);
    if (gone) condition = {};  // removed on the server: the note goes up again
  }
  struct stat sent {};
  for (int falseConflicts = 0;;) {
    WebDAV::Result result = client->upload(relative, local, condition, &sent);
    if (result) {
      WriteBase(*store_, key, result, sent);
      ClearConflict(*store_, kConflictPrefix + PathHelper::concatPath(device.root, relative));
      return result;
    }
    if (result.status != 412 || !honoured) return result;
    // Which copy the server holds tells a real conflict from one the server only thinks it sees.
    const WebDAV::Result look = client->exists(relative);
    const bool gone = !look && (look.status == 404 || look.status == 410);
    if (gone && !condition.ifNoneMatch) {
      condition = {};  // removed on the server: the note goes up again, only where nothing is
      condition.ifNoneMatch = true;
      continue;
    }
    if (!look && !gone) return look;
    if (!base || gone || !SameCopy(*base, look)) return conflict(look);
    // The copy it was based on, refused while its ETag is weak (Apache, about a second after a write).
    if (++falseConflicts > 3) return conflict(look);
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (device.wake.wait_for(lock, settings_.weakEtagPause, [&] { return !shared_->running; })) {
      WebDAV::Result stopped;  // not an answer of the server: the upload stays queued
      stopped.aborted = true;
      return stopped;
    }
  }
}

const WebdavService::Account* WebdavService::accountOf(Device& device) {
  // Taken before the look at the file, so that a write in between is seen next time.
  const uint64_t writes = data::WebdavAccountWrites();
  const auto now = std::chrono::steady_clock::now();
  if (device.account && device.account->writes == writes && now - device.account->checked < kAccountRecheck)
    return &*device.account;
  const std::string stamp = FileVersionStamp(device.root + "/" + AppConstants::kDeviceConfigFile);
  if (!stamp.empty() && device.account && device.account->stamp == stamp) {
    device.account->writes = writes;
    device.account->checked = now;
    return &*device.account;
  }
  std::optional<data::WebdavAccountInfo> info = data::ReadWebdavAccount(device.root);
  if (!info || stamp.empty()) {
    device.account.reset();
    return nullptr;
  }
  WebDAV::Limits limits = settings_.limits;
  limits.abort = shared_->abort;
  auto client = std::make_shared<const WebDAV::Client>(info->clientOptions(), limits);
  device.account = Account{stamp, writes, now, std::move(*info), std::move(client), std::nullopt};
  return &*device.account;
}

void WebdavService::announceRetry(const WebdavAction& action, long status) {
  if (!router_) return;
  router::IRouter* router = router_;
  nlohmann::json payload = {{"relativePath", action.relativePath}, {"status", status}};
  thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("service::WebdavService::announceRetry"),
                               [router, payload = std::move(payload)] { router->Post(WebdavTopics::kUploadRetry, payload); });
}

void WebdavService::announce(const WebdavAction& action, const Outcome& outcome) {
  const char* topic = TopicOf(action.actionType);
  if (!topic || !router_) return;
  nlohmann::json payload = {{"relativePath", action.relativePath}, {"success", outcome.success},
                            {"status", outcome.status}};
  if (action.actionType == WebdavAction::kRename) payload["newRelativePath"] = action.newRelativePath;
  if (!outcome.success && outcome.status == 0 && !outcome.reason.empty()) payload["reason"] = SanitizeUtf8(outcome.reason);
  router::IRouter* router = router_;
  const bool posted = thread::NoteThread::PostTask(
      thread::NoteThread::UI, thread::Location("service::WebdavService::processAction"),
      [router, topic, payload = std::move(payload)] { router->Post(topic, payload); });
  if (!posted) LOG_DEBUG("UI loop not running; completion of %s not announced", action.relativePath.c_str());
}

}  // namespace service
